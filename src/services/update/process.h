#pragma once

#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/result.h"

namespace services::update::process {

struct Finished {
  bool success = false;
  std::string status;  // "exit status: 1", "signal: 9"
  std::string out;     // standard output
};

// Runs a program with standard input from nothing and its output captured, and waits for
// it, with `env` set in its environment beside this process's. The error is why it could not
// start.
qlm_core::Result<Finished, std::error_code> run_captured(
    const std::vector<std::string>& argv,
    const std::vector<std::pair<std::string, std::string>>& env = {});

// Starts a program in a session of its own with standard input, output and error on
// nothing, and does not wait for it.
qlm_core::Result<void, std::error_code> spawn_detached(const std::vector<std::string>& argv);

}  // namespace services::update::process
