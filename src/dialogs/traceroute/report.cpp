/*
 * Puts a traceroute run into words, as a coloured status line and as a plain text table.
 * status_text() picks the line by phase and leaves a finished run to verdict(), which asks
 * target_row() whether the server answered and lossy_hops() which routers on the way lost probes.
 * report_text() closes with that same status line, so the report and the dialog agree. Nothing
 * here keeps state: each result depends only on the arguments.
 */
#include "dialogs/traceroute/report.h"

#include <fmt/format.h>

namespace dialogs::traceroute {

using namespace colours;

namespace {

// Needs at least one entry, because back() is read unconditionally, and reads properly from two
// on: 3, 5, 7 becomes "3, 5 and 7". verdict() words a single hop itself.
std::string joined_hops(const std::vector<std::string>& hops) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hops.size(); ++i) {
    if (i) out += ", ";
    out += hops[i];
  }
  return out + " and " + hops.back();
}

std::string verdict_unanswered(const Run& run) {
  std::string last;
  // Searched from the end, so the first hop with an address is the furthest one that answered. If
  // there is none, the sentence is left out.
  for (auto it = run.hops.rbegin(); it != run.hops.rend(); ++it) {
    if (it->stats.addr) {
      last = fmt::format(" The last hop that answered is {}.", it->stats.ttl);
      break;
    }
  }
  return "The server didn't answer. Many game servers ignore these probes, so look for where "
         "the times jump or the answers stop." +
         last;
}

// "1 hop", "2 hops".
std::string hop_count(std::size_t n) {
  return fmt::format("{} {}", n, n == 1 ? "hop" : "hops");
}

// Loss counts as real only when it reaches the server. Loss at routers before a server that lost
// nothing is explained as limited replies, and the result stays green.
Status verdict(const Run& run) {
  const HopRow* target = target_row(run);
  if (!target) return {verdict_unanswered(run), kAmber};
  const std::size_t n = run.hops.size();
  const double loss = target->stats.loss();
  if (loss > 0) {
    std::string start;
    // Walks back to the nearest hop that has an address and no loss; the loss is said to start at
    // the hop after it. With hop 3 clean and hops 4 and 5 losing 10%, the text names hop 4. Silent
    // hops are passed over, and if no clean hop is found the starting point is left out.
    for (std::size_t i = n; i-- > 0;) {
      const auto& s = run.hops[i].stats;
      if (s.addr && (s.sent == 0 || s.loss() == 0)) {
        if (i + 1 < n) start = fmt::format(", starting at hop {}", run.hops[i + 1].stats.ttl);
        break;
      }
    }
    return {fmt::format("Reached the server in {}, with {:.0f}% loss all the way to it{}. "
                        "That loss is real: players will feel it.",
                        hop_count(n), loss, start),
            kRed};
  }
  // The server's own row is dropped. There is always one to drop, because target_row() returns
  // null for an empty list.
  const std::vector<HopRow> before(run.hops.begin(), run.hops.end() - 1);
  const auto lossy = lossy_hops(before);
  if (lossy.empty())
    return {fmt::format("Reached the server in {}, no loss.", hop_count(n)), kGreen};
  const std::string hop_text =
      lossy.size() == 1
          ? fmt::format("hop {} doesn't carry on, so that router only limits its replies",
                        lossy.front())
          : fmt::format("hops {} doesn't carry on, so those routers only limit their replies",
                        joined_hops(lossy));
  return {fmt::format("Reached the server in {}, no loss at the server. The loss at {}: not "
                      "a problem.",
                      hop_count(n), hop_text),
          kGreen};
}

std::string time_or_dash(const std::optional<double>& v) {
  return v ? fmt::format("{:.1f}", *v) : std::string("-");
}

}  // namespace

bool is_private(const asio::ip::address& address) {
  if (address.is_v4()) {
    const auto b = address.to_v4().to_bytes();
    // The masks test part of a byte: 172.16 to 172.31 all give 16 under 0xf0, and 100.64 to
    // 100.127 all give 64 under 0xc0.
    return b[0] == 10 || (b[0] == 172 && (b[1] & 0xf0) == 16) || (b[0] == 192 && b[1] == 168) ||
           (b[0] == 169 && b[1] == 254) || (b[0] == 100 && (b[1] & 0xc0) == 64) || b[0] == 127;
  }
  const auto v6 = address.to_v6();
  if (v6.is_loopback()) return true;
  const auto b = v6.to_bytes();
  // Unique local addresses (fc00::/7) and link-local ones (fe80::/10).
  return (b[0] & 0xfe) == 0xfc || (b[0] == 0xfe && (b[1] & 0xc0) == 0x80);
}

// The pointer leads into run.hops, so it is valid only while that vector is unchanged.
const HopRow* target_row(const Run& run) {
  if (!run.resolved || run.hops.empty()) return nullptr;
  const HopRow& last = run.hops.back();
  if (!last.stats.addr || *last.stats.addr != *run.resolved) return nullptr;
  return &last;
}

Colour avg_colour(std::optional<double> avg) {
  if (!avg) return kDim;
  // The limits belong to the slower colour: 79.9 is green, 80 is amber and 150 is red.
  if (*avg < kAmberFromMs) return kGreen;
  if (*avg < kRedFromMs) return kAmber;
  return kRed;
}

Status status_text(const Run& run) {
  switch (run.phase.kind) {
    case Phase::Kind::LookingUp:
      return {fmt::format("Looking up {}\u2026", run.address), kNeutral};
    case Phase::Kind::Tracing:
      // Only an explicit false counts rounds; true and not yet known both fall through to counting
      // hops. Round 0, before the first has begun, is shown as 1.
      if (run.basic == std::optional<bool>(false)) {
        return {fmt::format("Round {} of {}\u2026", run.round == 0 ? 1 : run.round, run.rounds),
                kNeutral};
      }
      if (run.hops.empty()) return {"Tracing\u2026", kNeutral};
      return {fmt::format("Tracing\u2026 {} of up to {} hops", run.hops.size(), run.max_hops),
              kNeutral};
    case Phase::Kind::Failed:
      return {run.phase.text, kRed};
    case Phase::Kind::Done:
      break;
  }
  return verdict(run);
}

std::vector<std::string> lossy_hops(const std::vector<HopRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) {
    // A router that never answers has no address and is left out, so its silence is not reported
    // as loss.
    if (r.stats.addr && r.stats.sent > 0 && r.stats.loss() > 0) {
      out.push_back(std::to_string(r.stats.ttl));
    }
  }
  return out;
}

std::string host_text(const services::traceroute::HopStats& hop) {
  if (!hop.addr) return "???";
  if (hop.host) return fmt::format("{} ({})", *hop.host, hop.addr->to_string());
  return hop.addr->to_string();
}

std::string report_text(const Run& run, const std::string& version) {
  const bool engine = run.basic == std::optional<bool>(false);
  const std::string rounds = engine ? fmt::format("{} rounds", run.rounds) : "one pass";
  // Nothing twice and nothing empty: the resolved address only when the address text does
  // not begin with it, the name only when there is one.
  std::string resolved = run.resolved ? run.resolved->to_string() : std::string();
  if (run.address.starts_with(resolved)) resolved.clear();
  std::string target;
  if (run.name.empty()) {
    target = resolved.empty() ? run.address : fmt::format("{} ({})", run.address, resolved);
  } else {
    target = resolved.empty() ? fmt::format("{} ({})", run.name, run.address)
                              : fmt::format("{} ({}, {})", run.name, run.address, resolved);
  }
  std::string out =
      fmt::format("Traceroute to {} from this computer, {}, Tarvik {}\n", target, rounds, version);
  // Starts at the length of "Host" and grows to the longest host text, so this pass over the hops
  // has to finish before the heading is written.
  std::size_t width = 4;
  for (const auto& r : run.hops) width = std::max(width, host_text(r.stats).size());
  out += fmt::format("{:>3}  {:<9} {:<{}}  {:>6} {:>4} {:>6} {:>6} {:>6} {:>6} {:>6}\n", "", "",
                     "Host", width, "Loss%", "Snt", "Last", "Avg", "Best", "Wrst", "StDev");
  for (const auto& r : run.hops) {
    const auto& s = r.stats;
    const std::string as = s.asn ? "AS" + s.asn->first : std::string("AS???");
    // The widths match the heading's: the dot and space after the number replace its two spaces,
    // and five characters plus the percent sign fill the six of "Loss%".
    out += fmt::format("{:>3}. {:<9} {:<{}}  {:>5.1f}% {:>4} {:>6} {:>6} {:>6} {:>6} {:>6}\n",
                       s.ttl, as, host_text(s), width, s.loss(), s.sent, time_or_dash(s.last),
                       time_or_dash(s.avg), time_or_dash(s.best), time_or_dash(s.worst),
                       time_or_dash(s.stddev));
  }
  out += status_text(run).text + "\n";
  return out;
}

}  // namespace dialogs::traceroute
