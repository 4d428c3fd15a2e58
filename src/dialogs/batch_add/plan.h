#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/a2s/types.h"
#include "model/server/entry.h"

namespace dialogs::batch_add {

// What a pasted text turns into: new favourites, the lines left for correction, and how
// many lines named a server that was already known.
struct BatchPlan {
  std::vector<model::server::Entry> entries;  // one per accepted line, in line order
  std::vector<std::string> invalid;           // lines that did not parse, trimmed, as typed
  std::uint64_t already = 0;                  // known before or earlier in the same text
};

// One pasted line without its blanks, a "steam://connect/" prefix, a console "connect "
// word and trailing slashes. May be empty.
std::string batch_line(std::string_view line);

// Plans adding every line of `text` (CR, LF or CR LF ends): blank lines and lines starting
// with "#" or "//" are skipped. `known` holds the addresses already in the favourites; the
// new entries get `engine` and `group` trimmed (none when blank).
BatchPlan plan_batch(std::string_view text, qlm_core::a2s::Engine engine, std::string_view group,
                     const std::vector<std::string>& known);

// "Added 2 · 1 already in the list · 3 invalid (left in the box)": the first part always,
// the others only when not zero.
std::string batch_message(std::uint64_t added, std::uint64_t already, std::uint64_t invalid);

}  // namespace dialogs::batch_add
