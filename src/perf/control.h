#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace perf {

// One line of the control file; keys of other types than expected are left out.
struct Command {
  std::optional<bool> demo_refresh;
  bool refresh_now = false;
  std::optional<std::string> mark;
  bool end = false;
  std::optional<std::string> select;
  std::optional<std::string_view> action;  // the full action name
  // A click on the header cell of the server table's column with this name ("Server").
  std::optional<std::string> header_click;
  // One key typed into the filter field: a character, or "Backspace".
  std::optional<std::string> filter_key;

  bool operator==(const Command&) const = default;
};

// The full name of one of the fifteen actions the control file may dispatch, or none.
std::optional<std::string_view> control_action(std::string_view name);

// A JSON object line as a command; none for blank lines, bad JSON and non-objects.
std::optional<Command> parse_command(std::string_view line);

// The complete new lines of `text` after `offset` as commands; the offset moves past the
// last line feed. An unfinished last line waits; a text shorter than the offset gives
// nothing and keeps the offset.
std::vector<Command> take_commands(std::string_view text, std::uint64_t& offset);

// Reads the control file and takes its new commands; an unreadable or non-UTF-8 file gives
// nothing this time.
std::vector<Command> read_commands(const std::string& path, std::uint64_t& offset);

}  // namespace perf
