#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace qlm_core::rcon::goldsrc {

// Split replies of different ids collected at once; further ids are ignored.
inline constexpr std::size_t kMaxPendingSplits = 8;

// The answer to one sent command, built from the server's datagrams.
struct Reply {
  std::string text;
  std::map<std::int32_t, std::vector<std::optional<std::string>>> pending;
  std::size_t total = 0;
  bool started = false;

  // Whether the datagram added to the answer; a protocol error once more than 4 MiB
  // arrived for this command, ignored datagrams included.
  Result<bool> push(std::string_view datagram);

 private:
  bool take_single(std::string_view bytes);
};

}  // namespace qlm_core::rcon::goldsrc
