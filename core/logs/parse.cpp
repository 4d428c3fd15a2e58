/*
 * Turns one log line into an optional time stamp, the text after it and, where understood, an
 * event. parse_line runs split_timestamp first and gives what remains to parse_event, which tells
 * map lines from lines that open with a quoted player block. For the latter it looks for a split
 * between player and action that both parse_player and read_action accept, since a name may itself
 * contain quotes and angle brackets. The functions work on views into the caller's line and share
 * no state; strings are copied when a result is built.
 */
#include "core/logs/parse.h"

#include <charconv>

namespace qlm_core::logs::parse {

namespace {

// Both map tokens are 13 characters long and must stay equally long, because parse_event cuts off
// either one with kMapStarted.size().
constexpr std::string_view kMapStarted = "Started map \"";
constexpr std::string_view kMapLoading = "Loading map \"";
constexpr std::string_view kSayTeam = " say_team \"";
constexpr std::string_view kSay = " say \"";
constexpr std::string_view kConnected = " connected, address \"";
constexpr std::string_view kEntered = " entered the game";
constexpr std::string_view kDisconnected = " disconnected";
constexpr std::string_view kReason = " (reason \"";
constexpr std::string_view kReasonEnd = "\")";
constexpr std::string_view kKilled = " killed \"";
// As long as kWithAfterPosition, 8 characters, since read_kill skips either one with this size.
constexpr std::string_view kWithAfterPlayer = "\" with \"";
constexpr std::string_view kWithAfterPosition = "] with \"";
constexpr std::string_view kPositionStart = " [";
constexpr std::string_view kPlayerEnd = ">\"";
constexpr std::string_view kDeadMark = "\" (dead)";

// Bounds on the work one line can cause: parse_event looks at no more than 32 player ends and
// gives up after 8 that had a valid player but no usable action.
constexpr std::size_t kMaxPlayerEnds = 32;
constexpr std::size_t kMaxFailedActions = 8;
constexpr std::size_t kMaxPositionLength = 64;
constexpr std::size_t kMaxWeapon = 64;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trim_end_space(std::string_view s) {
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Digits at [pos, pos+len) as a number; nullopt when any is not a digit.
std::optional<unsigned> digits(std::string_view s, std::size_t pos, std::size_t len) {
  // The caller ensures that pos + len lies within s. The longest field read is the four-digit
  // year, so value cannot overflow.
  unsigned value = 0;
  for (std::size_t i = pos; i < pos + len; ++i) {
    if (!is_digit(s[i])) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(s[i] - '0');
  }
  return value;
}

// Needs at least 21 characters, which split_timestamp checks, because the positions of "MM/DD/YYYY
// - hh:mm:ss" are read without a bounds test.
std::optional<Timestamp> read_date_time(std::string_view s) {
  if (s[2] != '/' || s[5] != '/' || s.substr(10, 3) != " - " || s[15] != ':' || s[18] != ':') {
    return std::nullopt;
  }
  auto month = digits(s, 0, 2);
  auto day = digits(s, 3, 2);
  auto year = digits(s, 6, 4);
  auto hour = digits(s, 13, 2);
  auto minute = digits(s, 16, 2);
  auto second = digits(s, 19, 2);
  if (!month || !day || !year || !hour || !minute || !second) return std::nullopt;
  // The upper limits also keep the narrowing casts below lossless. A leap second of 60 passes, and
  // day 31 passes in any month.
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 ||
      *second > 60) {
    return std::nullopt;
  }
  return Timestamp{static_cast<std::uint16_t>(*year),  static_cast<std::uint8_t>(*month),
                   static_cast<std::uint8_t>(*day),    static_cast<std::uint8_t>(*hour),
                   static_cast<std::uint8_t>(*minute), static_cast<std::uint8_t>(*second)};
}

// The chat rule: the message after a say token, with the dead mark taken off.
std::optional<Event> read_chat(Player player, std::string_view m, bool team) {
  // Space goes first, or a line end would hide the closing quote. `hello" (dead)` gives the text
  // hello with dead set, while `hello" (dead)"` ends in a plain quote, so there the mark is part
  // of what was said.
  m = trim_end_space(m);
  bool dead = false;
  if (m.size() >= kDeadMark.size() && m.ends_with(kDeadMark)) {
    m.remove_suffix(kDeadMark.size());
    dead = true;
  } else if (m.empty() || m.back() != '"') {
    return std::nullopt;
  } else {
    m.remove_suffix(1);
  }
  return Chat{std::move(player), std::string(m), team, dead};
}

std::optional<Event> read_kill(Player killer, std::string_view k) {
  // The last separator counts, so a victim's name that contains one does not split the line early.
  auto by_player = k.rfind(kWithAfterPlayer);
  auto by_position = k.rfind(kWithAfterPosition);
  std::size_t p;
  bool after_position;
  if (by_player == std::string_view::npos && by_position == std::string_view::npos) {
    return std::nullopt;
  } else if (by_player == std::string_view::npos) {
    p = by_position, after_position = true;
  } else if (by_position == std::string_view::npos) {
    p = by_player, after_position = false;
  } else {
    after_position = by_position > by_player;
    p = after_position ? by_position : by_player;
  }
  std::string_view rest = k.substr(p + kWithAfterPlayer.size());
  auto close = rest.find('"');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view weapon = rest.substr(0, close);
  if (weapon.empty() || weapon.size() > kMaxWeapon) return std::nullopt;
  for (char c : weapon) {
    if (is_space(c)) return std::nullopt;
  }
  std::size_t end;
  if (after_position) {
    // With a position, the victim's closing quote stands before " [". A start of 0 leaves no room
    // for that quote and would make end - 1 wrap around.
    auto start = k.substr(0, p + 1).rfind(kPositionStart);
    if (start == std::string_view::npos || start == 0) return std::nullopt;
    end = start;
  } else {
    // In `Bob<3><S><CT>" with "awp"` p is 13, end is 14, k[13] is the quote and the victim is the
    // first 13 characters.
    end = p + 1;
  }
  if (k[end - 1] != '"') return std::nullopt;
  auto victim = parse_player(k.substr(0, end - 1));
  if (!victim) return std::nullopt;
  return Kill{std::move(killer), std::move(*victim), std::string(weapon)};
}

// The actions after a player block. Nothing when the first matching action is malformed or
// none matches.
std::optional<Event> read_action(const Player& player, std::string_view a) {
  const std::size_t l = a.size();
  if (l >= kSayTeam.size() && a.starts_with(kSayTeam)) {
    return read_chat(player, a.substr(kSayTeam.size()), true);
  }
  if (l >= kSay.size() && a.starts_with(kSay)) {
    return read_chat(player, a.substr(kSay.size()), false);
  }
  if (l >= kConnected.size() && a.starts_with(kConnected)) {
    // kConnected itself ends in a quote, so a text that stops there would pass the test of back()
    // and the length below would wrap around.
    if (l == kConnected.size() || a.back() != '"') return std::nullopt;
    std::string_view address = a.substr(kConnected.size(), l - kConnected.size() - 1);
    std::optional<std::string> addr;
    if (!address.empty()) addr = std::string(address);
    return Connected{player, std::move(addr)};
  }
  if (a == kEntered) return Entered{player};
  if (l >= kDisconnected.size() && a.starts_with(kDisconnected)) {
    std::string_view tail = a.substr(kDisconnected.size());
    // No reason part gives nullopt, whereas (reason "") gives an empty string.
    if (tail.empty()) return Disconnected{player, std::nullopt};
    if (!tail.starts_with(kReason)) return std::nullopt;
    tail.remove_prefix(kReason.size());
    if (tail.size() < kReasonEnd.size() || !tail.ends_with(kReasonEnd)) return std::nullopt;
    tail.remove_suffix(kReasonEnd.size());
    return Disconnected{player, std::string(tail)};
  }
  if (l >= kKilled.size() && a.starts_with(kKilled)) {
    return read_kill(player, a.substr(kKilled.size()));
  }
  return std::nullopt;
}

// Skips a position such as " [-120 64 -10]" after a player block; unchanged when malformed.
std::string_view skip_position(std::string_view a) {
  if (!a.starts_with(kPositionStart)) return a;
  auto close = a.find(']', kPositionStart.size());
  // close - 1 counts the opening bracket too, so 63 characters fit between the brackets. In "
  // [-120 64 -10]" close is 13, and the rest starts at 14 with the space that the action tokens
  // begin with.
  if (close == std::string_view::npos || close - 1 > kMaxPositionLength) return a;
  for (std::size_t i = kPositionStart.size(); i < close; ++i) {
    char c = a[i];
    if (c != ' ' && c != '-' && !is_digit(c)) return a;
  }
  return a.substr(close + 1);
}

}  // namespace

std::pair<std::optional<Timestamp>, std::string_view> split_timestamp(std::string_view line) {
  const auto none = std::pair<std::optional<Timestamp>, std::string_view>{std::nullopt, line};
  std::string_view s = line;
  if (s.starts_with("L ")) s.remove_prefix(2);
  if (s.size() < 21) return none;
  auto time = read_date_time(s);
  if (!time) return none;
  std::string_view rest = s.substr(21);
  if (rest.starts_with('.')) {
    std::size_t n = 1;
    while (n < rest.size() && is_digit(rest[n])) ++n;
    // n counts the dot, so one to six digits pass: ".123" gives 4, a lone dot gives 1. The
    // fraction does not reach the result.
    if (n == 1 || n > 7) return none;
    rest.remove_prefix(n);
  }
  if (rest.empty() || rest == ":") return {time, rest.substr(rest.size())};
  if (rest.starts_with(": ")) return {time, rest.substr(2)};
  if (rest.starts_with(" - ")) return {time, rest.substr(3)};
  return none;
}

// The fields come off the end as team, steam id and user id. What is left is the name, which can
// therefore hold angle brackets: `a<b><7><X><CT>` gives the name a<b> and user id 7.
std::optional<Player> parse_player(std::string_view block) {
  std::string_view fields[3];
  for (auto& field : fields) {
    if (block.empty() || block.back() != '>') return std::nullopt;
    auto open = block.rfind('<', block.size() - 1);
    if (open == std::string_view::npos) return std::nullopt;
    field = block.substr(open + 1, block.size() - open - 2);
    if (field.find('>') != std::string_view::npos) return std::nullopt;
    block = block.substr(0, open);
  }
  std::string_view id = fields[2];
  std::string_view number = id.starts_with('-') ? id.substr(1) : id;
  // Ten digits at most after an optional minus; from_chars then refuses what does not fit 32 bits,
  // such as 9999999999.
  if (number.empty() || number.size() > 10) return std::nullopt;
  for (char c : number) {
    if (!is_digit(c)) return std::nullopt;
  }
  std::int32_t user_id = 0;
  auto [ptr, ec] = std::from_chars(id.data(), id.data() + id.size(), user_id);
  if (ec != std::errc() || ptr != id.data() + id.size()) return std::nullopt;
  return Player{std::string(block), user_id, std::string(fields[1]), std::string(fields[0])};
}

std::optional<Event> parse_event(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;

  const bool started = text.starts_with(kMapStarted);
  if (text.size() >= kMapStarted.size() && (started || text.starts_with(kMapLoading))) {
    std::string_view rest = text.substr(kMapStarted.size());
    auto close = rest.find('"');
    if (close == std::string_view::npos || close == 0) return std::nullopt;
    return Map{std::string(rest.substr(0, close)), started};
  }

  if (text.front() != '"') return std::nullopt;
  std::string_view r = text.substr(1);
  std::size_t seen = 0;
  std::size_t failed = 0;
  // A name may contain `>"`, so candidate ends are tried from the left and the first that yields
  // an event wins. An end without a valid player before it counts towards seen but not failed.
  for (auto pos = r.find(kPlayerEnd); pos != std::string_view::npos && seen < kMaxPlayerEnds;
       pos = r.find(kPlayerEnd, pos + 1)) {
    ++seen;
    auto player = parse_player(r.substr(0, pos + 1));
    if (!player) continue;
    std::string_view a = r.substr(pos + kPlayerEnd.size());
    std::optional<Event> event;
    if (a.size() >= 2) event = read_action(*player, skip_position(a));
    if (event) return event;
    if (++failed >= kMaxFailedActions) return std::nullopt;
  }
  return std::nullopt;
}

ParsedLine parse_line(std::string_view line) {
  auto [time, rest] = split_timestamp(line);
  ParsedLine out;
  out.time = time;
  // Copied, because rest borrows from line. Without a valid time stamp rest is the whole line,
  // which can still hold an event.
  out.text = std::string(rest);
  out.event = parse_event(rest);
  return out;
}

}  // namespace qlm_core::logs::parse
