/*
 * Turns a growing text file into commands: the file is read whole, checked as UTF-8, and the part
 * after the caller's offset is cut into lines that are parsed as JSON. The offset is the only
 * state between calls and moves only past complete lines, so a line is taken once as long as the
 * file is only appended to.
 */
#include "perf/control.h"

#include <array>
#include <fstream>
#include <sstream>
#include <utility>

#include "core/json/strict.h"

namespace perf {

namespace {

// Names outside this table give no action. The views point at string literals, so a returned name
// stays valid for the whole run.
constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kActions = {{
    {"TabPlayers", "qlm::TabPlayers"},
    {"TabRules", "qlm::TabRules"},
    {"TabConsole", "qlm::TabConsole"},
    {"TabChat", "qlm::TabChat"},
    {"TabLog", "qlm::TabLog"},
    {"SourceFavorites", "qlm::SourceFavorites"},
    {"SourceInternet", "qlm::SourceInternet"},
    {"SourceMasters", "qlm::SourceMasters"},
    {"SourceHistory", "qlm::SourceHistory"},
    {"OpenSettings", "qlm::OpenSettings"},
    {"OpenAbout", "update::OpenAbout"},
    {"OpenTraceroute", "dialogs::OpenTraceroute"},
    {"OpenLatencyHistory", "dialogs::OpenLatencyHistory"},
    {"OpenPlayerHistory", "dialogs::OpenPlayerHistory"},
    {"OpenMapHistory", "dialogs::OpenMapHistory"},
}};

// The high bits of the lead byte give the number of continuation bytes. For 0xC3 0xA9 the first
// byte matches 0x6 after the shift by 5, so one byte follows; 0xA9 shifted by 6 is 0x2, and the
// scan moves on by two.
bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    if (c < 0x80)
      extra = 0;
    else if ((c >> 5) == 0x6)
      extra = 1;
    else if ((c >> 4) == 0xE)
      extra = 2;
    else if ((c >> 3) == 0x1E)
      extra = 3;
    else
      return false;
    // Rejects a sequence cut off by the end of the text before the loop below can read past it: a
    // lead 0xC3 at index 4 of 5 bytes gives 4 + 1 >= 5.
    if (i + extra >= text.size() && extra > 0) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
    }
    i += extra + 1;
  }
  return true;
}

bool blank(std::string_view line) {
  return line.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

}  // namespace

std::optional<std::string_view> control_action(std::string_view name) {
  for (const auto& [short_name, full] : kActions) {
    if (short_name == name) return full;
  }
  return std::nullopt;
}

// A key of the wrong type leaves its field at the default without rejecting the line, so {} is a
// command with nothing set, not none.
std::optional<Command> parse_command(std::string_view line) {
  if (blank(line)) return std::nullopt;
  auto parsed = qlm_core::json::parse(line);
  if (!parsed || !parsed.value().is_object()) return std::nullopt;
  const auto& object = parsed.value();
  Command command;
  if (auto it = object.find("demoRefresh"); it != object.end() && it->is_boolean()) {
    command.demo_refresh = it->get<bool>();
  }
  if (auto it = object.find("refreshNow"); it != object.end() && it->is_boolean()) {
    command.refresh_now = it->get<bool>();
  }
  if (auto it = object.find("mark"); it != object.end() && it->is_string()) {
    command.mark = it->get<std::string>();
  }
  if (auto it = object.find("end"); it != object.end() && it->is_boolean()) {
    command.end = it->get<bool>();
  }
  if (auto it = object.find("select"); it != object.end() && it->is_string()) {
    command.select = it->get<std::string>();
  }
  if (auto it = object.find("action"); it != object.end() && it->is_string()) {
    // The temporary string may die here, because the result views the table and not the argument.
    // An unknown name leaves the action empty.
    command.action = control_action(it->get<std::string>());
  }
  if (auto it = object.find("headerClick"); it != object.end() && it->is_string()) {
    command.header_click = it->get<std::string>();
  }
  if (auto it = object.find("filterKey"); it != object.end() && it->is_string()) {
    command.filter_key = it->get<std::string>();
  }
  return command;
}

std::vector<Command> take_commands(std::string_view text, std::uint64_t& offset) {
  if (offset >= text.size()) return {};
  const std::string_view rest = text.substr(offset);
  const std::size_t last = rest.rfind('\n');
  if (last == std::string_view::npos) return {};
  // With the text "{}\n{}\n{" and offset 3, the rest is "{}\n{", three bytes are consumed and the
  // offset becomes 6; the open brace waits for its line feed.
  const std::string_view consumed = rest.substr(0, last + 1);
  // The offset moves before parsing, so a malformed line is passed over once and not retried.
  offset += consumed.size();
  std::vector<Command> commands;
  std::size_t begin = 0;
  while (begin < consumed.size()) {
    // The consumed part ends in a line feed, so this search cannot fail.
    const std::size_t end = consumed.find('\n', begin);
    std::string_view line = consumed.substr(begin, end - begin);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto command = parse_command(line)) commands.push_back(std::move(*command));
    begin = end + 1;
  }
  return commands;
}

std::vector<Command> read_commands(const std::string& path, std::uint64_t& offset) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  // The whole file is checked, including the part already taken. A character half written at the
  // end holds back the new lines too, and the unchanged offset lets the next call pick them up.
  if (!valid_utf8(text)) return {};
  return take_commands(text, offset);
}

}  // namespace perf
