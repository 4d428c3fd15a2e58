/*
 * Finds, reads and decodes the predecessor's settings file, an INI file as written by Qt's
 * QSettings. The locate functions choose a path from the environment, and read checks the file and
 * hands its bytes to parse. There parse_table splits the text into groups and keys but leaves the
 * values raw; decode_value runs only on the values that are looked up. Escapes are gathered as
 * UTF-16 units and converted at the end, because one character may be spread over two escapes.
 * Entries that cannot be used are counted in `skipped` and do not make the whole read fail.
 */
#include "dialogs/qt_settings/qt_settings.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>

#include "core/text/utf8.h"
#include "model/server/address.h"
#include "model/text/text.h"

namespace dialogs::qt_settings {

namespace {

using Units = std::u16string;
// group -> key -> raw value
using Table = std::map<std::string, std::map<std::string, std::string>>;

// Above U+FFFF a character becomes a surrogate pair: U+1F600 leaves 0xF600, whose upper bits give
// 0xD83D and whose low ten bits give 0xDE00.
void append_units(Units& out, char32_t c) {
  if (c >= 0x10000) {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(c));
  }
}

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string to_utf8(const Units& units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
        // Reverses append_units: 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        // The second unit is consumed with the first.
        qlm_core::text::append_utf8(
            out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
        ++i;
      } else {
        qlm_core::text::append_utf8(out, 0xFFFD);
      }
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      qlm_core::text::append_utf8(out, 0xFFFD);
    } else {
      qlm_core::text::append_utf8(out, u);
    }
  }
  return out;
}

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();)
    out.push_back(model::text::next_code_point(text, pos));
  return out;
}

// Returns -1 for anything that is not a hex digit, so callers test for >= 0 before they use the
// value.
int hex_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

bool is_space(char32_t c) {
  return model::text::is_white_space(c);
}

std::string_view trim_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // The position is tried on a copy and taken over only for white space, so the first other
    // character stays in the result.
    std::size_t next = pos;
    if (!is_space(model::text::next_code_point(text, next))) break;
    pos = next;
  }
  return text.substr(pos);
}

// Accepts "\n", "\r\n" and a lone "\r" as line ends. The views point into `text`, which must
// outlive them, and the rest after the last break is added even when empty.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') {
      lines.push_back(text.substr(start, i - start));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  lines.push_back(text.substr(start));
  return lines;
}

// An odd count means that the last backslash is not itself escaped and so continues the line; an
// even count is made of escaped pairs.
std::size_t trailing_backslashes(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && s[s.size() - 1 - n] == '\\') ++n;
  return n;
}

// Groups are split at the first slash, so "servers\1=" without a section and "1=" under [servers]
// both end up as key "1" of group "servers". When a key occurs twice the later value replaces the
// earlier one.
Table parse_table(std::string_view text) {
  Table table;
  // A UTF-8 byte order mark would otherwise become part of the first line and hide its section
  // header.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const auto lines = lines_of(text);
  std::string section;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::string_view trimmed = model::text::trim(line);
    if (trimmed.empty() || trimmed.front() == ';') continue;
    if (trimmed.front() == '[') {
      std::string_view name = trimmed.substr(1);
      if (auto close = name.find(']'); close != std::string_view::npos)
        name = name.substr(0, close);
      name = model::text::trim(name);
      // QSettings writes keys without a group under [General], and a group really called General
      // as [%General]. The former go to the empty group here.
      if (name == "%General") {
        section = "General";
      } else if (name == "General") {
        section.clear();
      } else {
        section = decode_key(name);
        while (!section.empty() && section.front() == '/') section.erase(0, 1);
        while (!section.empty() && section.back() == '/') section.pop_back();
      }
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string key = decode_key(line.substr(0, eq));
    std::string value(line.substr(eq + 1));
    // A line ending in "x\" followed by a line "y" gives "xy". Advancing i here keeps the
    // continuation from being read as an entry of its own.
    while (trailing_backslashes(value) % 2 == 1) {
      value.pop_back();
      if (i + 1 >= lines.size()) break;
      value += lines[++i];
      if (value.empty()) break;
    }
    // Tested only after the continuation lines are consumed, so an entry without a key still takes
    // all its lines with it.
    if (key.empty()) continue;
    const std::string full = section.empty() ? key : section + "/" + key;
    const auto slash = full.find('/');
    if (slash == std::string::npos)
      table[""][full] = std::move(value);
    else
      table[full.substr(0, slash)][full.substr(slash + 1)] = std::move(value);
  }
  return table;
}

// Returns null when the group or the key is absent. The pointer refers into the table and is valid
// only while the table is.
const std::string* lookup(const Table& table, const std::string& group, const std::string& key) {
  auto g = table.find(group);
  if (g == table.end()) return nullptr;
  auto k = g->second.find(key);
  return k == g->second.end() ? nullptr : &k->second;
}

// Reads keys such as "3/alias" of the group "server_extra". A missing key, and a value that is not
// a single text, both give an empty string.
std::string extra_text(const Table& table, std::uint64_t n, const char* key) {
  const auto* raw = lookup(table, "server_extra", fmt::format("{}/{}", n, key));
  if (!raw) return {};
  auto value = decode_value(*raw);
  if (auto* text = std::get_if<std::string>(&value)) return *text;
  return {};
}

// Turns "\r\n" and a lone "\r" into "\n", then drops white space at the end, so notes made only of
// blanks come out empty.
std::string normalize_notes(std::string notes) {
  std::string out;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (notes[i] == '\r') {
      out += '\n';
      if (i + 1 < notes.size() && notes[i + 1] == '\n') ++i;
    } else {
      out += notes[i];
    }
  }
  return std::string(model::text::trim_end(out));
}

// Makes an empty text count as absent, which lets the import treat it as a gap and not as a value.
std::optional<std::string> present(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// The first pass's port filter: an optional sign and digits, within 32 bits, not a
// multiple of 65536.
bool plausible_port(std::string_view port) {
  std::size_t i = 0;
  bool negative = false;
  if (!port.empty() && (port[0] == '+' || port[0] == '-')) {
    negative = port[0] == '-';
    i = 1;
  }
  if (i >= port.size()) return false;
  long long value = 0;
  for (; i < port.size(); ++i) {
    if (port[i] < '0' || port[i] > '9') return false;
    value = value * 10 + (port[i] - '0');
    // Checked at each digit so that a long run of digits cannot overflow. 2147483648 passes at
    // this point because it is in range with a minus sign; the test after the loop rejects it
    // without one.
    if (value > 2147483648LL) return false;
  }
  if (negative) value = -value;
  if (value > 2147483647LL || value < -2147483648LL) return false;
  // A multiple of 65536 would be 0 in 16 bits: 65536 is refused here, while 65537 passes this
  // filter and is left to parse_address.
  return value % 65536 != 0;
}

// An entry that passed the first pass. `number` is its key in the file, under which its alias and
// notes are stored.
struct Taken {
  std::string address;
  std::optional<std::string> group;
  std::uint64_t number;
};

// Treats a variable that is set but empty as unset, so an empty XDG_DATA_HOME still leads to the
// default folder.
std::optional<std::string> env_value(const Environment& env, const std::string& name) {
  auto v = env(name);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

bool regular_file(const std::filesystem::path& path) {
  std::error_code ec;
  // With an error code a path that cannot be examined counts as no file, where the other overload
  // would throw.
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

// Undoes the escaping of QSettings keys: "%20" is a space, "%U263A" one UTF-16 unit, and a
// backslash the group separator, returned as "/". A "%" without enough hex digits after it stays
// as it is. Since the units are joined before conversion, "%UD83D%UDE00" becomes one character.
std::string decode_key(std::string_view text) {
  const auto cps = code_points(model::text::trim(text));
  Units units;
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t c = cps[i];
    if (c == '%') {
      if (i + 5 < cps.size() && cps[i + 1] == 'U' && hex_value(cps[i + 2]) >= 0 &&
          hex_value(cps[i + 3]) >= 0 && hex_value(cps[i + 4]) >= 0 && hex_value(cps[i + 5]) >= 0) {
        units.push_back(
            static_cast<char16_t>((hex_value(cps[i + 2]) << 12) | (hex_value(cps[i + 3]) << 8) |
                                  (hex_value(cps[i + 4]) << 4) | hex_value(cps[i + 5])));
        i += 5;
        continue;
      }
      if (i + 2 < cps.size() && hex_value(cps[i + 1]) >= 0 && hex_value(cps[i + 2]) >= 0) {
        units.push_back(
            static_cast<char16_t>((hex_value(cps[i + 1]) << 4) | hex_value(cps[i + 2])));
        i += 2;
        continue;
      }
      units.push_back(u'%');
    } else if (c == '\\') {
      units.push_back(u'/');
    } else {
      append_units(units, c);
    }
  }
  return to_utf8(units);
}

// Decodes one raw value to a text, a list of texts, or a marker for values stored in "@Name("
// form. An unquoted comma makes a list, so "a," gives "a" and an empty item, while an empty value
// is a single empty text. An unquoted semicolon ends the value. White space around unquoted items
// is dropped, but kept inside quotes.
Decoded decode_value(std::string_view raw) {
  const auto cps = code_points(trim_start(raw));
  if (!cps.empty() && cps[0] == '@') {
    std::size_t i = 1;
    while (i < cps.size() && cps[i] < 0x80 && std::isalnum(static_cast<int>(cps[i]))) ++i;
    if (i > 1 && i < cps.size() && cps[i] == '(') {
      std::string word;
      for (std::size_t k = 1; k < i; ++k) word += static_cast<char>(cps[k]);
      if (word == "Invalid") return Invalid{};
      return Other{};
    }
  }
  std::vector<Units> items;
  Units item;
  bool quoted = false;
  bool started = false;
  // Length of the item up to its last character that must stay. Spaces after it are appended
  // provisionally and cut off by end_item: in `"a " , b` the closing quote sets keep to 2, so the
  // quoted space survives and the one before the comma goes.
  std::size_t keep = 0;
  bool list = false;
  auto take = [&](char16_t unit) {
    item.push_back(unit);
    started = true;
    keep = item.size();
  };
  auto end_item = [&] {
    item.resize(keep);
    items.push_back(std::move(item));
    item.clear();
    started = false;
    keep = 0;
  };
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t c = cps[i];
    if (c == '"') {
      quoted = !quoted;
      started = true;
      keep = item.size();
      continue;
    }
    if (!quoted && c == ',') {
      end_item();
      list = true;
      continue;
    }
    if (!quoted && c == ';') break;
    if (!quoted && is_space(c)) {
      // Leading spaces are skipped; later ones are added without moving keep, so they last only if
      // more text follows.
      if (started) append_units(item, c);
      continue;
    }
    if (c == '\\') {
      // A backslash at the very end has nothing to escape and is dropped.
      if (i + 1 >= cps.size()) break;
      const char32_t e = cps[++i];
      switch (e) {
        case '"':
        case '\'':
        case '?':
        case '\\':
          take(static_cast<char16_t>(e));
          break;
        case 'a':
          take(7);
          break;
        case 'b':
          take(8);
          break;
        case 'f':
          take(12);
          break;
        case 'n':
          take(10);
          break;
        case 'r':
          take(13);
          break;
        case 't':
          take(9);
          break;
        case 'v':
          take(11);
          break;
        case 'x': {
          unsigned value = 0;
          std::size_t digits = 0;
          // Four digits at most, so the value fits one UTF-16 unit; "\x" without a digit adds
          // nothing. A character beyond U+FFFF takes two such escapes, which to_utf8 joins.
          while (digits < 4 && i + 1 < cps.size() && hex_value(cps[i + 1]) >= 0) {
            value = value * 16 + static_cast<unsigned>(hex_value(cps[++i]));
            ++digits;
          }
          if (digits > 0) take(static_cast<char16_t>(value));
          break;
        }
        default:
          // Up to three octal digits: "\101" is 1 * 64 + 0 * 8 + 1 = 65, an "A". An unknown escape
          // adds nothing, neither its backslash nor its letter.
          if (e >= '0' && e <= '7') {
            unsigned value = static_cast<unsigned>(e - '0');
            std::size_t digits = 1;
            while (digits < 3 && i + 1 < cps.size() && cps[i + 1] >= '0' && cps[i + 1] <= '7') {
              value = value * 8 + static_cast<unsigned>(cps[++i] - '0');
              ++digits;
            }
            take(static_cast<char16_t>(value));
          }
          break;
      }
      continue;
    }
    append_units(item, c);
    started = true;
    keep = item.size();
  }
  // Closes the last item, which no comma ends. It also means that there is at least one item, as
  // texts.front() below requires.
  end_item();
  std::vector<std::string> texts;
  for (const auto& units : items) {
    std::string t = to_utf8(units);
    // A text that starts with "@" is stored with the sign doubled, to tell it from the "@Name("
    // forms; one of the two is removed.
    if (t.starts_with("@@")) t.erase(0, 1);
    texts.push_back(std::move(t));
  }
  if (list) return texts;
  return texts.front();
}

// Goes over the servers twice: the first pass filters by form and keeps each entry's key number,
// the second parses addresses and adds alias, notes and group. A server takes part in the result
// once, under its first occurrence.
QtSettings parse(std::string_view text) {
  const Table table = parse_table(text);
  QtSettings out;
  // First pass: the list under "servers", keys 1..N.
  std::vector<Taken> entries;
  std::set<std::string> seen;
  std::uint64_t n = 0;
  if (auto g = table.find("servers"); g != table.end()) {
    for (const auto& [key, value] : g->second) {
      if (key.find('/') == std::string::npos) ++n;
    }
  }
  for (std::uint64_t i = 1; i <= n; ++i) {
    const auto* raw = lookup(table, "servers", std::to_string(i));
    // A number without an entry is passed over and does not count as skipped.
    if (!raw) continue;
    auto value = decode_value(*raw);
    std::vector<std::string> items;
    if (auto* t = std::get_if<std::string>(&value))
      items.push_back(*t);
    else if (auto* l = std::get_if<std::vector<std::string>>(&value))
      items = *l;
    // An entry has one to three items, the address first and the group third. The markers for
    // other value types leave the list empty and are refused here too.
    if (items.empty() || items.size() > 3) {
      ++out.skipped;
      continue;
    }
    const std::string& address = items[0];
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t k = 0; k <= address.size(); ++k) {
      if (k == address.size() || address[k] == ':') {
        parts.push_back(std::string_view(address).substr(start, k - start));
        start = k + 1;
      }
    }
    // Stands in for the port when the address has no colon, so such an address passes the filter.
    std::string_view port = "27015";
    if (parts.size() == 2) port = model::text::trim(parts[1]);
    // More than one colon, an implausible port, an empty host or an exact repeat all count as
    // skipped. Only accepted addresses enter `seen`.
    if (parts.size() > 2 || !plausible_port(port) || parts[0].empty() || seen.contains(address)) {
      ++out.skipped;
      continue;
    }
    seen.insert(address);
    entries.push_back({address, items.size() == 3 ? std::optional(items[2]) : std::nullopt, i});
  }
  // Second pass: parse the addresses and attach each entry's extras by its own key number,
  // so a passed-over or skipped key never shifts another server's alias or notes.
  std::set<std::string> taken;
  for (const auto& entry : entries) {
    auto parsed = model::server::parse_address(entry.address);
    // `seen` compared the spellings in the file, whereas this compares the parsed form, so it also
    // catches two spellings of one address.
    if (!parsed || taken.contains(*parsed)) {
      ++out.skipped;
      continue;
    }
    taken.insert(*parsed);
    QtServer server;
    server.address = *parsed;
    server.alias = present(model::text::trim(extra_text(table, entry.number, "alias")));
    server.notes = present(normalize_notes(extra_text(table, entry.number, "notes")));
    if (entry.group) server.group = present(model::text::trim(*entry.group));
    out.servers.push_back(std::move(server));
  }
  if (const auto* raw = lookup(table, "", "hideOffline")) {
    auto value = decode_value(*raw);
    if (auto* t = std::get_if<std::string>(&value)) {
      std::string lower;
      for (char c : *t) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // Empty, "0" and "false" in any case mean off and every other text means on, as when Qt
      // converts a string to bool. A value that is not a single text leaves the default.
      out.hide_offline = !(lower.empty() || lower == "0" || lower == "false");
    }
  }
  return out;
}

QtSummary summarize(const QtSettings& settings) {
  QtSummary s;
  // A set, so a group shared by several servers counts once; servers without a group add nothing.
  std::set<std::string> groups;
  for (const auto& server : settings.servers) {
    ++s.servers;
    if (server.alias) ++s.with_alias;
    if (server.notes) ++s.with_notes;
    if (server.group) groups.insert(*server.group);
  }
  s.groups = groups.size();
  return s;
}

// Refuses folders, other special files and anything above kMaxBytes before opening, so that no
// pipe can block the read and no huge file is loaded into memory. Failures come back as a message
// for the user; content that makes no sense is not one and simply yields few or no servers.
qlm_core::Result<QtSettings, std::string> read(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::string("File not found");
  if (!S_ISREG(st.st_mode)) return std::string("Not a file");
  if (static_cast<std::uint64_t>(st.st_size) > kMaxBytes) {
    return std::string("File is too large to be a settings.ini");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string(std::strerror(errno));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::string("input/output error");
  return parse(bytes);
}

// Folders in the order they are tried. The system is an argument and not a compile-time choice, so
// the paths of each can be computed on any platform; names other than "macos" and "windows" get
// the XDG folder.
std::vector<std::filesystem::path> qt_dirs(std::string_view os, const Environment& env,
                                           const std::filesystem::path& home) {
  if (os == "macos") return {home / "Library/Application Support/Qelmar"};
  if (os == "windows") {
    auto roaming = env_value(env, "APPDATA");
    auto local = env_value(env, "LOCALAPPDATA");
    return {(roaming ? std::filesystem::path(*roaming) : home / "AppData" / "Roaming") / "Qelmar",
            (local ? std::filesystem::path(*local) : home / "AppData" / "Local") / "Qelmar"};
  }
  auto data = env_value(env, "XDG_DATA_HOME");
  return {(data ? std::filesystem::path(*data) : home / ".local/share") / "Qelmar"};
}

std::optional<std::filesystem::path> locate_with(std::string_view file_name,
                                                 const std::string& override_variable,
                                                 const Environment& env,
                                                 const std::filesystem::path& home) {
  // An override that is set decides alone: if it is empty or names no regular file the result is
  // nothing, without falling back to the usual folders. Setting it empty thus turns the search
  // off.
  if (auto set = env(override_variable)) {
    if (set->empty() || !regular_file(*set)) return std::nullopt;
    return std::filesystem::path(*set);
  }
  // With a configuration folder of its own, the program does not search the predecessor's usual
  // places; only the override above still works.
  if (env_value(env, "QLM_CONFIG_DIR")) return std::nullopt;
#if defined(__APPLE__)
  constexpr std::string_view kOs = "macos";
#elif defined(_WIN32)
  constexpr std::string_view kOs = "windows";
#else
  constexpr std::string_view kOs = "linux";
#endif
  for (const auto& dir : qt_dirs(kOs, env, home)) {
    auto candidate = dir / file_name;
    if (regular_file(candidate)) return candidate;
  }
  return std::nullopt;
}

namespace {

std::optional<std::filesystem::path> locate(std::string_view file, const char* variable) {
  // Keeps "set but empty" apart from "not set", a difference locate_with relies on for the
  // override.
  Environment env = [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  };
  std::filesystem::path home;
  // HOME is preferred, and USERPROFILE is consulted only when HOME is not set.
  if (auto h = env("HOME"))
    home = *h;
  else if (auto u = env("USERPROFILE"))
    home = *u;
  return locate_with(file, variable, env, home);
}

}  // namespace

std::optional<std::filesystem::path> locate_settings() {
  return locate("settings.ini", "QLM_QT_SETTINGS");
}

std::optional<std::filesystem::path> locate_history() {
  return locate("qlm_analytics.db", "QLM_QT_HISTORY");
}

}  // namespace dialogs::qt_settings
