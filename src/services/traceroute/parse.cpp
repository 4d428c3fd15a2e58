/*
 * Turns the system traceroute's text output into hop statistics and tidies the AS texts of
 * lookups. A line is split at white space, its first token must be a hop number, and the remaining
 * tokens are sorted into lost probes, an address and times. The parsed line then goes to
 * `HopStats::from_probes`, which derives the figures. Nothing here keeps state, and unusable input
 * gives nullopt or is passed over.
 */
#include "services/traceroute/parse.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>

#include "core/text/clean.h"
#include "core/text/utf8.h"

namespace services::traceroute {

namespace {

std::vector<std::string_view> tokens(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
  };
  while (i < line.size()) {
    while (i < line.size() && space(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !space(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// Accepts 1 to 64, with an optional plus sign: "+12" gives 12, while "0", "65" and "3a" are
// refused. At most three digits get through, so the sum cannot overflow.
std::optional<std::uint8_t> hop_number(std::string_view t) {
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty() || t.size() > 3) return std::nullopt;
  unsigned v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v < 1 || v > 64) return std::nullopt;
  return static_cast<std::uint8_t>(v);
}

std::optional<asio::ip::address> address_token(std::string_view t) {
  auto bracket = [](char c) { return c == '(' || c == ')' || c == '[' || c == ']'; };
  while (!t.empty() && bracket(t.front())) t.remove_prefix(1);
  while (!t.empty() && bracket(t.back())) t.remove_suffix(1);
  std::error_code ec;
  auto v4 = asio::ip::make_address_v4(std::string(t), ec);
  if (!ec) return asio::ip::address(v4);
  auto v6 = asio::ip::make_address_v6(std::string(t), ec);
  if (!ec && v6.scope_id() == 0) return asio::ip::address(v6);
  return std::nullopt;
}

std::optional<float> decimal(std::string t) {
  while (!t.empty() && t.front() == '<') t.erase(t.begin());
  if (t.empty()) return std::nullopt;
  float v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The whole text must be a number, so "1.2x" fails; the finite check is needed because
  // from_chars also reads "inf" and "nan".
  if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

bool is_ms(std::string_view t) {
  return t.size() == 2 && (t[0] == 'm' || t[0] == 'M') && (t[1] == 's' || t[1] == 'S');
}

}  // namespace

Command command(const asio::ip::address& target, std::uint8_t max_hops) {
  // With -n the tool prints plain addresses, and two probes per hop are the fewest that can give a
  // deviation.
  return {target.is_v6() ? "/usr/sbin/traceroute6" : "/usr/sbin/traceroute",
          {"-n", "-q", "2", "-w", "1", "-m", std::to_string(max_hops), target.to_string()}};
}

std::optional<ParsedLine> parse_line(std::string_view line) {
  const auto t = tokens(line);
  if (t.empty()) return std::nullopt;
  const auto ttl = hop_number(t[0]);
  if (!ttl) return std::nullopt;
  ParsedLine out;
  out.ttl = *ttl;
  for (std::size_t i = 1; i < t.size(); ++i) {
    const std::string_view tok = t[i];
    if (tok == "*") {
      out.probes.emplace_back(std::nullopt);
      continue;
    }
    if (auto addr = address_token(tok)) {
      if (!out.addr) out.addr = addr;
      continue;
    }
    if (i + 1 < t.size() && is_ms(t[i + 1])) {
      std::string s(tok);
      // A decimal comma is read as a point: "1,234 ms" becomes 1.234.
      std::replace(s.begin(), s.end(), ',', '.');
      if (auto v = decimal(std::move(s))) out.probes.emplace_back(v);
      continue;
    }
    if (tok.size() > 2 && is_ms(tok.substr(tok.size() - 2))) {
      if (auto v = decimal(std::string(tok.substr(0, tok.size() - 2)))) out.probes.emplace_back(v);
    }
  }
  return out;
}

HopStats HopStats::from_probes(const ParsedLine& line) {
  HopStats h;
  h.sent = line.probes.size();
  h.addr = line.addr;
  h.ttl = line.ttl;
  std::vector<double> times;
  for (const auto& p : line.probes) {
    if (p) times.push_back(static_cast<double>(*p));
  }
  // Lost probes count as sent but not as received; `last` is therefore the last time that was
  // answered.
  h.received = times.size();
  if (times.empty()) return h;
  const double n = static_cast<double>(times.size());
  const double mean = std::accumulate(times.begin(), times.end(), 0.0) / n;
  h.last = times.back();
  h.avg = mean;
  double best = times.front(), worst = times.front();
  for (double t : times) {
    if (t < best) best = t;
    if (t > worst) worst = t;
  }
  h.best = best;
  h.worst = worst;
  if (times.size() >= 2) {
    double sq = 0;
    for (double t : times) sq += (t - mean) * (t - mean);
    // Divides by the full count: times 1 and 3 have mean 2 and squares summing to 2, so the
    // deviation is 1.
    h.stddev = std::sqrt(sq / n);
  }
  return h;
}

double HopStats::loss() const {
  if (sent == 0) return 0;
  // The values are unsigned, so more replies than probes would wrap; they count as no loss.
  const std::uint64_t lost = sent > received ? sent - received : 0;
  return static_cast<double>(lost) * 100.0 / static_cast<double>(sent);
}

std::optional<std::pair<std::string, std::string>> as_info(
    const qlm_core::trace::AsRecord& record) {
  std::string number(qlm_core::text::trim(record.asn));
  // Anything but digits ("NA", words, control bytes) is no AS number.
  if (!qlm_core::trace::is_as_number(number)) return std::nullopt;
  return std::make_pair(std::move(number), as_name(record.name));
}

std::string as_name(std::string_view text) {
  std::string_view t = qlm_core::text::trim(text);
  if (auto dash = t.find(" - "); dash != std::string_view::npos) t = t.substr(dash + 3);
  // Only a final comma, space and two capitals are cut as a country: "Company, Inc., US" loses ",
  // US", while "Company, Inc." has six characters from its last comma on and stays whole.
  if (auto comma = t.rfind(", "); comma != std::string_view::npos && t.size() - comma == 4) {
    const char a = t[comma + 2], b = t[comma + 3];
    if (a >= 'A' && a <= 'Z' && b >= 'A' && b <= 'Z') t = t.substr(0, comma);
  }
  // The name comes from whoever answers the lookup: nothing of it may steer the screen.
  return qlm_core::text::strip_unsafe(qlm_core::text::trim(t));
}

}  // namespace services::traceroute
