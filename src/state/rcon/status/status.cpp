/*
 * Turns the text of a "status" reply into a StatusResult. parse_status goes through the reply line
 * by line, takes hostname and map from "key: value" lines, and learns the table layout from a
 * header or, without one, from the first "#" row that a row parser accepts. The row parsers cut
 * views out of the line, find the end of a quoted name by testing the text behind it, and then
 * copy the parts into a StatusPlayer. Those views point into the caller's text and must not
 * outlive it. A line that fits no form is skipped.
 */
#include "state/rcon/status/status.h"

#include <algorithm>

#include "core/text/utf8.h"
#include "model/text/text.h"

namespace state::rcon::status {

namespace {

// Byte length of the white-space character at the front of text; 0 when there is none.
std::size_t space_length(std::string_view text) {
  // pop_char shortens this copy by one decoded character, so the difference in size is that
  // character's length in bytes. Bytes that do not decode count as no white space.
  std::string_view rest = text;
  const auto c = qlm_core::text::pop_char(rest);
  if (!c || !qlm_core::text::is_space(*c)) return 0;
  return text.size() - rest.size();
}

std::string_view skip_space(std::string_view text) {
  while (const std::size_t n = space_length(text)) text.remove_prefix(n);
  return text;
}

using model::text::trim_end;

// The word at the front (no leading space skipped) and what follows it.
std::pair<std::string_view, std::string_view> take_word(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && space_length(text.substr(i)) == 0) {
    std::string_view after = text.substr(i);
    // A byte that does not decode counts as one character of the word; without this step the loop
    // could stay on it forever.
    if (!qlm_core::text::pop_char(after)) after.remove_prefix(1);
    i = text.size() - after.size();
  }
  return {text.substr(0, i), text.substr(i)};
}

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  // Space is skipped before each word, so take_word starts on a non-space character and takes at
  // least one byte, which is what ends the loop.
  for (text = skip_space(text); !text.empty(); text = skip_space(text)) {
    auto [word, rest] = take_word(text);
    out.push_back(word);
    text = rest;
  }
  return out;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool all_digits(std::string_view text) {
  // The emptiness test matters because all_of is true for an empty range.
  return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

std::size_t digit_run(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && is_digit(text[n])) ++n;
  return n;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool header_is(const std::vector<std::string_view>& w,
               std::initializer_list<std::string_view> expected) {
  // Only the leading columns are compared, so a header with further columns behind the expected
  // ones still matches.
  if (w.size() < expected.size()) return false;
  std::size_t i = 0;
  for (auto e : expected) {
    if (!ascii_iequal(w[i++], e)) return false;
  }
  return true;
}

std::optional<std::string_view> view_at(const std::vector<std::string_view>& w, std::size_t i) {
  if (i >= w.size()) return std::nullopt;
  return w[i];
}

// "#", white space, digits: the digits and the text after them; none when the form differs.
std::optional<std::pair<std::string_view, std::string_view>> hash_and_digits(
    std::string_view line) {
  if (line.empty() || line.front() != '#') return std::nullopt;
  // White space after the "#" is optional here: "#12 x" and "# 12 x" both give "12" and " x".
  std::string_view rest = skip_space(line.substr(1));
  const std::size_t n = digit_run(rest);
  if (n == 0) return std::nullopt;
  return std::make_pair(rest.substr(0, n), rest.substr(n));
}

struct Quoted {
  std::string_view name;
  std::string_view after;  // the text behind the closing quote
};

// The name ends at the last double quote whose following text `valid` accepts; earlier
// quotes are tried in turn, so a name may hold quotes itself.
template <typename Valid>
std::optional<Quoted> closing_quote(std::string_view text, Valid valid) {
  // For the text a"b" 7 X the search starts at the last quote, whose tail " 7 X" is accepted, so
  // the name is a"b. A refused quote becomes the new end, and the next search looks strictly
  // before it. The loop condition keeps end - 1 from wrapping at zero.
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t q = text.rfind('"', end - 1);
    if (q == std::string_view::npos) return std::nullopt;
    if (valid(text.substr(q + 1))) return Quoted{text.substr(0, q), text.substr(q + 1)};
    end = q;
  }
  return std::nullopt;
}

// After a GoldSrc name: white space, the user id digits, then split_word's unique id.
struct GoldSrcTail {
  std::string_view user_id;
  std::string_view unique_id;
  std::string_view rest;
};

std::optional<GoldSrcTail> goldsrc_tail(std::string_view after) {
  const std::size_t lead = after.size() - skip_space(after).size();
  if (lead == 0) return std::nullopt;
  after.remove_prefix(lead);
  const std::size_t n = digit_run(after);
  if (n == 0) return std::nullopt;
  // split_word insists on white space after the digits, so "7abc" is no user id. The tail " 7
  // STEAM_0:1:5 3 05:23" gives "7", "STEAM_0:1:5" and "3 05:23".
  auto unique = split_word(after.substr(n));
  if (!unique) return std::nullopt;
  return GoldSrcTail{after.substr(0, n), unique->first, unique->second};
}

std::optional<std::size_t> first_duration(const std::vector<std::string_view>& w) {
  for (std::size_t k = 0; k < w.size(); ++k) {
    if (is_duration(w[k])) return k;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> parse_number(std::optional<std::string_view> word) {
  if (!word) return std::nullopt;
  std::string_view w = *word;
  bool negative = false;
  if (!w.empty() && w.front() == '-') {
    negative = true;
    w.remove_prefix(1);
  }
  // Nine digits at most keep the sum far inside the integer range; a longer number gives none
  // instead of a cut value. A lone "-" is empty by now and gives none too.
  if (w.empty() || w.size() > 9 || !all_digits(w)) return std::nullopt;
  std::int64_t value = 0;
  for (char c : w) value = value * 10 + (c - '0');
  return negative ? -value : value;
}

bool is_duration(std::string_view word) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = word.find(':', start);
    // The piece behind the last colon runs to the end of the word, so "1:02:33" gives "1", "02"
    // and "33", and a word without a colon gives one piece, refused below.
    parts.push_back(word.substr(start, colon == std::string_view::npos ? colon : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (parts.size() < 2 || parts.size() > 3) return false;
  if (parts[0].empty() || parts[0].size() > 3 || !all_digits(parts[0])) return false;
  // The first part may have one to three digits, the later ones exactly two: "125:07" passes,
  // "5:3" does not. Only digit counts are checked, not the ranges of minutes or seconds.
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (parts[i].size() != 2 || !all_digits(parts[i])) return false;
  }
  return true;
}

bool is_ip_port(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view host = text.substr(0, colon);
  const std::string_view port = text.substr(colon + 1);
  if (host.empty() || !all_digits(port)) return false;
  // The host is checked by its characters alone, so this tells an address column from other words
  // but does not prove a valid IP address.
  return std::all_of(host.begin(), host.end(), [](char c) { return is_digit(c) || c == '.'; });
}

std::optional<std::pair<std::string_view, std::string_view>> split_word(std::string_view text) {
  const std::string_view rest = skip_space(text);
  if (rest.size() == text.size()) return std::nullopt;
  auto [word, after] = take_word(rest);
  // The text was nothing but white space.
  if (word.empty()) return std::nullopt;
  return std::make_pair(word, trim_end(skip_space(after)));
}

bool is_steam_id(std::string_view text, std::string_view prefix) {
  if (text.size() < 6 || !text.starts_with(prefix)) return false;
  const std::string_view r = text.substr(prefix.size());
  // With the prefix gone, "0:1:12345" has X at 0, Y at 2, colons at 1 and 3, and Z from 4 on. The
  // minimum of five characters covers these indexes and one digit of Z.
  if (r.size() < 5 || r[0] < '0' || r[0] > '5' || r[1] != ':') return false;
  if ((r[2] != '0' && r[2] != '1') || r[3] != ':') return false;
  const std::string_view z = r.substr(4);
  return z.size() <= 10 && all_digits(z);
}

void finish_row(StatusPlayer& row) {
  const std::string_view id = row.unique_id;
  bool steam = is_steam_id(id, "STEAM_") || is_steam_id(id, "VALVE_");
  if (!steam && id.starts_with("[U:1:") && id.ends_with("]")) {
    // Five characters of "[U:1:" and one "]" are cut off: "[U:1:123]" has nine characters and
    // leaves the three digits "123". Both tests together guarantee at least six characters, so the
    // length cannot wrap.
    const std::string_view digits = id.substr(5, id.size() - 6);
    steam = digits.size() <= 10 && all_digits(digits);
  }
  // Both derived fields are overwritten here, so unique_id must be filled in before finish_row is
  // called.
  row.steam_id = steam ? std::optional<std::string>(row.unique_id) : std::nullopt;
  row.bot = row.unique_id == "BOT";
}

std::optional<StatusPlayer> parse_goldsrc_row(std::string_view line) {
  auto head = hash_and_digits(line);
  if (!head) return std::nullopt;
  std::string_view rest = head->second;
  const std::size_t lead = rest.size() - skip_space(rest).size();
  if (lead == 0) return std::nullopt;
  rest.remove_prefix(lead);
  if (rest.empty() || rest.front() != '"') return std::nullopt;
  rest.remove_prefix(1);

  auto quoted =
      closing_quote(rest, [](std::string_view after) { return goldsrc_tail(after).has_value(); });
  if (!quoted) return std::nullopt;
  // closing_quote returns only a quote whose tail goldsrc_tail accepted, so the second call has a
  // value.
  const GoldSrcTail tail = *goldsrc_tail(quoted->after);

  StatusPlayer row;
  row.name = std::string(quoted->name);
  // The user id stands behind the name in this layout; the digits after the "#" only confirm the
  // form of the row and are dropped.
  row.user_id = parse_number(tail.user_id);
  row.unique_id = std::string(tail.unique_id);
  const auto w = words(tail.rest);
  // The first duration anchors the columns: in "3 05:23 40 0" it is word 1, so frags is 3, ping 40
  // and loss 0. Without a duration the row is still returned, with these fields unset.
  if (auto k = first_duration(w)) {
    row.frags = *k > 0 ? parse_number(w[*k - 1]) : std::nullopt;
    row.time = std::string(w[*k]);
    row.ping = parse_number(view_at(w, *k + 1));
    row.loss = parse_number(view_at(w, *k + 2));
    if (auto adr = view_at(w, *k + 3); adr && adr->find(':') != std::string_view::npos) {
      row.address = std::string(*adr);
    }
  }
  finish_row(row);
  return row;
}

std::optional<StatusPlayer> parse_source_row(std::string_view line) {
  auto head = hash_and_digits(line);
  if (!head) return std::nullopt;
  std::string_view rest = head->second;
  const std::size_t lead = rest.size() - skip_space(rest).size();
  if (lead == 0) return std::nullopt;
  rest.remove_prefix(lead);
  // An optional slot number before the name.
  if (const std::size_t slot = digit_run(rest); slot != 0) {
    const std::string_view after = skip_space(rest.substr(slot));
    // In the row # 2 1 "x" the 1 is the slot and is skipped. It must be followed by white space
    // and a quote; otherwise rest keeps its digit and the next test refuses the row.
    if (after.size() < rest.size() - slot && !after.empty() && after.front() == '"') rest = after;
  }
  if (rest.empty() || rest.front() != '"') return std::nullopt;
  rest.remove_prefix(1);

  auto quoted =
      closing_quote(rest, [](std::string_view after) { return split_word(after).has_value(); });
  if (!quoted) return std::nullopt;
  const auto unique = *split_word(quoted->after);

  StatusPlayer row;
  // Unlike in a GoldSrc row, the digits right after the "#" are the user id.
  row.user_id = parse_number(head->first);
  row.name = std::string(quoted->name);
  row.unique_id = std::string(unique.first);
  const auto w = words(unique.second);
  if (auto k = first_duration(w)) {
    row.time = std::string(w[*k]);
    row.ping = parse_number(view_at(w, *k + 1));
    row.loss = parse_number(view_at(w, *k + 2));
    // The address is looked for in the last word, whatever number of columns stands between it and
    // loss. A found duration means w is not empty.
    if (is_ip_port(w.back())) row.address = std::string(w.back());
  }
  finish_row(row);
  return row;
}

std::optional<StatusPlayer> parse_name_last_row(std::string_view line) {
  std::string_view rest = skip_space(line);
  std::string_view w[5];
  for (auto& word : w) {
    auto [taken, after] = take_word(rest);
    const std::string_view spaced = skip_space(after);
    // Each of the five leading words (id, time, ping, loss, state) needs white space behind it, so
    // a line that ends early is refused.
    if (taken.empty() || spaced.size() == after.size()) return std::nullopt;
    word = taken;
    rest = spaced;
  }
  if (!all_digits(w[0]) || !all_digits(w[2]) || !all_digits(w[3])) return std::nullopt;
  const std::size_t rate = digit_run(rest);
  if (rate == 0) return std::nullopt;
  rest = skip_space(rest.substr(rate));

  std::string_view address;
  // The address column may be missing: a single quote right after the rate already starts the
  // name.
  if (rest.empty() || rest.front() != '\'') {
    auto [adr, after] = take_word(rest);
    const std::string_view spaced = skip_space(after);
    if (adr.empty() || spaced.size() == after.size()) return std::nullopt;
    address = adr;
    rest = spaced;
  }
  const std::string_view quoted = trim_end(skip_space(rest));
  // The length test keeps a lone quote from serving as both the opening and the closing one.
  if (quoted.size() < 2 || quoted.front() != '\'' || quoted.back() != '\'') return std::nullopt;

  StatusPlayer row;
  row.user_id = parse_number(w[0]);
  // Rows with the id 65535 are left out of the players, as are rows whose id is longer than
  // parse_number accepts.
  if (!row.user_id || *row.user_id == 65535) return std::nullopt;
  row.name = std::string(quoted.substr(1, quoted.size() - 2));
  // This table has no unique id column; a bot shows as "BOT" in the time column, so its time stays
  // unset.
  if (w[1] == "BOT") {
    row.bot = true;
    row.unique_id = "BOT";
  } else {
    row.time = std::string(w[1]);
  }
  row.ping = parse_number(w[2]);
  row.loss = parse_number(w[3]);
  if (is_ip_port(address)) row.address = std::string(address);
  return row;
}

StatusResult parse_status(std::string_view text) {
  StatusResult result;
  std::size_t start = 0;
  // The last line moves start to one past the size, which ends the loop; "<=" lets a final line
  // without LF, or an empty one, pass through once.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trim_end(text.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;

    if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
      const std::string_view key = trim_end(line.substr(0, colon));
      const std::string_view value = line.substr(colon + 1);
      if (key == "hostname") {
        result.hostname = std::string(trim_end(skip_space(value)));
        continue;
      }
      if (key == "map") {
        // Only the first word is the map: "map : de_dust2 at: 0 x" gives "de_dust2". A repeated
        // key replaces the earlier value.
        result.map = std::string(take_word(skip_space(value)).first);
        continue;
      }
    }

    const auto w = words(line);
    if (header_is(w, {"#", "name", "userid", "uniqueid"})) {
      result.layout = StatusLayout::GoldSrc;
      continue;
    }
    if (header_is(w, {"#", "userid", "name", "uniqueid"})) {
      result.layout = StatusLayout::Source;
      continue;
    }
    if (header_is(w, {"id", "time", "ping", "loss", "state", "rate", "adr", "name"})) {
      result.layout = StatusLayout::NameLast;
      continue;
    }

    std::optional<StatusPlayer> row;
    if (result.layout == StatusLayout::NameLast) {
      // These rows do not begin with "#", so they must be tried before the test that skips such
      // lines, and they are read only after their header was seen.
      row = parse_name_last_row(line);
    } else if (line.front() != '#' || line.starts_with("#end")) {
      continue;
    } else if (result.layout == StatusLayout::GoldSrc) {
      row = parse_goldsrc_row(line);
    } else if (result.layout == StatusLayout::Source) {
      row = parse_source_row(line);
    } else if ((row = parse_goldsrc_row(line))) {
      // GoldSrc must be tried first: the Source parser would also accept its row # 1 "x" 5
      // STEAM_0:1:2, taking "5" for the unique id. The layout found stays in force until a header
      // changes it.
      result.layout = StatusLayout::GoldSrc;
    } else if ((row = parse_source_row(line))) {
      result.layout = StatusLayout::Source;
    }
    if (row) result.players.push_back(std::move(*row));
  }
  return result;
}

}  // namespace state::rcon::status
