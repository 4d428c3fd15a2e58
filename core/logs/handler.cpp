/*
 * Takes one datagram through size check, IP filter, keep-alive reply check, decoding, attribution
 * and rate limit, then splits it into lines and queues a record for each non-blank one. A datagram
 * dropped on the way is counted under its reason. The bucket and last-map tables have no lock, so
 * calls must not overlap.
 */
#include "core/logs/handler.h"

#include "core/logs/packet.h"
#include "core/logs/text.h"

namespace qlm_core::logs::listener {

namespace {

void bump(std::atomic<std::uint64_t>& counter) {
  // Relaxed order is enough because the counters are plain totals and no other data is published
  // through them.
  counter.fetch_add(1, std::memory_order_relaxed);
}

bool is_blank_text(std::string_view s) {
  for (char c : s) {
    if (!is_blank(c)) return false;
  }
  return true;
}

// Answers to our keep-alive queries: challenges, information replies and split replies.
bool is_a2s_reply(std::string_view d) {
  static constexpr std::string_view kSplit("\xFE\xFF\xFF\xFF", 4);
  static constexpr std::string_view kSingle("\xFF\xFF\xFF\xFF", 4);
  if (d.size() == 4) return d == kSplit;
  if (d.size() < 5) return false;
  if (d.starts_with(kSplit)) return true;
  // Log packets start with the same four bytes, so the fifth decides. None of these letters begins
  // a form that packet::decode accepts.
  return d.starts_with(kSingle) && (d[4] == 'A' || d[4] == 'I' || d[4] == 'm');
}

}  // namespace

DatagramHandler::DatagramHandler(std::shared_ptr<Shared> shared, std::uint32_t rate,
                                 std::uint32_t burst, MonoClock::time_point start,
                                 MonoClock::duration prune_every)
    : shared_(std::move(shared)),
      rate_(rate),
      burst_(burst),
      prune_every_(prune_every),
      last_prune_(start) {}

void DatagramHandler::maybe_prune(MonoClock::time_point now) {
  // The first test covers a now that is not later than the last prune, so a caller's clock that
  // steps back never triggers one.
  if (now <= last_prune_ || now - last_prune_ <= prune_every_) return;
  std::erase_if(buckets_,
                [&](const auto& entry) { return !shared_->filter->allows_ip(entry.first); });
  last_prune_ = now;
}

bool DatagramHandler::take_token(const asio::ip::address& ip, MonoClock::time_point now) {
  // A new IP starts with a full bucket, so its first burst passes whole.
  auto [it, fresh] = buckets_.try_emplace(ip, Bucket{burst_, now});
  Bucket& b = it->second;
  if (!fresh) {
    const double elapsed = now > b.last ? std::chrono::duration<double>(now - b.last).count() : 0.0;
    // With rate 200 and burst 1000, an empty bucket holds 100 tokens after half a second and is
    // full again after five. Fractions are kept, so frequent calls lose nothing to rounding.
    b.tokens = std::min(burst_, b.tokens + rate_ * elapsed);
    b.last = now;
  }
  if (b.tokens < 1.0) return false;
  b.tokens -= 1.0;
  return true;
}

void DatagramHandler::handle_datagram(std::string_view bytes, const asio::ip::udp::endpoint& sender,
                                      MonoClock::time_point now) {
  Shared& s = *shared_;
  bump(s.received);
  // The receive buffer is one byte longer than this limit, so a datagram cut to fit still shows up
  // as too long. It counts as both oversize and malformed.
  if (bytes.size() > kMaxDatagram) {
    bump(s.oversize);
    bump(s.malformed);
    return;
  }
  if (!s.filter->allows_ip(sender.address())) {
    bump(s.rejected);
    return;
  }
  if (is_a2s_reply(bytes)) {
    bump(s.keepalive_replies);
    return;
  }
  auto decoded = packet::decode(bytes);
  if (!decoded) {
    bump(s.malformed);
    return;
  }
  auto key = s.filter->accept(sender, decoded->secret);
  if (!key) {
    bump(s.rejected);
    return;
  }
  // Charged only after accept(), so refused datagrams cannot use up the tokens of a server on the
  // same IP. One datagram costs one token, however many lines it holds.
  if (!take_token(sender.address(), now)) {
    bump(s.rate_limited);
    return;
  }
  const auto received = std::chrono::system_clock::now();
  std::string_view rest = decoded->line;
  while (true) {
    // "a\r\nb" gives "a" and "b". With no line feed left, substr takes the whole remainder and the
    // loop ends after it.
    auto lf = rest.find('\n');
    std::string_view piece = rest.substr(0, lf);
    if (piece.ends_with('\r')) piece.remove_suffix(1);
    queue_line(piece, *key, sender, received);
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
}

void DatagramHandler::queue_line(std::string_view piece, const std::string& key,
                                 const asio::ip::udp::endpoint& sender,
                                 std::chrono::system_clock::time_point received) {
  std::string line = lossy_utf8_without_nul(piece);
  if (is_blank_text(line)) return;
  // parse_line without its copy of the rest, which the record does not keep.
  auto [time, rest] = parse::split_timestamp(line);
  std::optional<parse::Event> event = parse::parse_event(rest);
  if (event) {
    if (auto* map = std::get_if<parse::Map>(&*event)) {
      if (!map->started) {
        // The test runs before the insert, so the table reaches at most 4096 entries before it is
        // emptied. A forgotten entry only means that a later start event is not recognised as a
        // repeat.
        if (last_map_.size() > kMaxLastMaps) last_map_.clear();
        last_map_[key] = map->name;
      } else if (auto it = last_map_.find(key); it != last_map_.end()) {
        // "Loading map" then "Started map" of the same map is one change.
        const bool same = it->second == map->name;
        last_map_.erase(it);
        // Only the event is dropped; the text line is still queued.
        if (same) event.reset();
      }
    }
  }
  shared_->push(Record{key, std::move(line), std::move(event), time, received, sender});
}

}  // namespace qlm_core::logs::listener
