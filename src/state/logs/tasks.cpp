/*
 * Runs the log listener's network work as coroutines: starting it with an optional UPnP mapping,
 * forwarding what it receives, resolving the accepted servers and tearing it down. start_task
 * binds the listener, sets forward_task going, and returns a Running that owns the listener and
 * the mapping. forward_task turns records into display-ready lines and sends them in batches until
 * the listener ends or the sink refuses. unmap_task later takes that Running apart in a fixed
 * order. Overlapping lookup_task runs share a LookupOrder, whose newest number decides which one
 * may write the filter.
 */
#include "state/logs/tasks.h"

#include <fmt/format.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <cstdio>
#include <ctime>
#include <variant>

#include "core/logs/parse.h"
#include "core/resolve.h"
#include "core/runtime/task_set.h"
#include "core/runtime/timeout.h"
#include "state/logs/chat.h"

namespace state::logs {

namespace {

namespace listener = qlm_core::logs::listener;
namespace upnp = qlm_core::logs::upnp;
namespace parse = qlm_core::logs::parse;
using Resolved = std::optional<std::pair<asio::ip::udp::endpoint, std::string>>;

std::string two_digits(unsigned h, unsigned m, unsigned s) {
  return fmt::format("{:02}:{:02}:{:02}", h, m, s);
}

// The text is looked at only when no event was parsed; then the two map prefixes still give Map
// and anything else is Other.
LineKind kind_of(const std::optional<parse::Event>& event, std::string_view rest) {
  if (!event) {
    for (std::string_view start : {"Loading map \"", "Started map \""}) {
      if (rest.starts_with(start)) return LineKind::Map;
    }
    return LineKind::Other;
  }
  // There is no catch-all overload, so a new event type has to be given a kind here before the
  // visit compiles.
  struct Visit {
    LineKind operator()(const parse::Chat& c) const {
      return c.team ? LineKind::SayTeam : LineKind::Say;
    }
    LineKind operator()(const parse::Kill&) const { return LineKind::Kill; }
    LineKind operator()(const parse::Connected&) const { return LineKind::Connected; }
    LineKind operator()(const parse::Entered&) const { return LineKind::Entered; }
    LineKind operator()(const parse::Disconnected&) const { return LineKind::Disconnected; }
    LineKind operator()(const parse::Map&) const { return LineKind::Map; }
  };
  return std::visit(Visit{}, *event);
}

// The count must lie between 1 and 63, as a shift by 64 is undefined; the rounds use 13 to 32.
std::uint64_t rotl(std::uint64_t x, int b) {
  return (x << b) | (x >> (64 - b));
}

// SipHash-1-3 with both keys zero.
class SipHash13 {
 public:
  // Bytes collect in tail_, lowest first, and are mixed in once eight are there. A partial word
  // carries over to the next call, so the hash depends on the byte sequence and not on how it was
  // split into writes.
  void write(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) {
      tail_ |= static_cast<std::uint64_t>(p[i]) << (8 * ntail_);
      if (++ntail_ == 8) {
        compress(tail_);
        tail_ = 0;
        ntail_ = 0;
      }
      ++length_;
    }
  }
  std::uint64_t finish() {
    // At most seven bytes are pending here, which leaves the top byte free for the length.
    // Finishing alters the state, so an object gives one hash only.
    compress(tail_ | (static_cast<std::uint64_t>(length_ & 0xFF) << 56));
    v2_ ^= 0xFF;
    for (int i = 0; i < 3; ++i) round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  void round() {
    v0_ += v1_;
    v1_ = rotl(v1_, 13);
    v1_ ^= v0_;
    v0_ = rotl(v0_, 32);
    v2_ += v3_;
    v3_ = rotl(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = rotl(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = rotl(v1_, 17);
    v1_ ^= v2_;
    v2_ = rotl(v2_, 32);
  }
  void compress(std::uint64_t m) {
    v3_ ^= m;
    round();
    v0_ ^= m;
  }
  std::uint64_t v0_ = 0x736f6d6570736575ULL;
  std::uint64_t v1_ = 0x646f72616e646f6dULL;
  std::uint64_t v2_ = 0x6c7967656e657261ULL;
  std::uint64_t v3_ = 0x7465646279746573ULL;
  std::uint64_t tail_ = 0;
  std::size_t ntail_ = 0;
  std::uint64_t length_ = 0;
};

}  // namespace

Running::Running(std::shared_ptr<listener::LogListener> listener,
                 std::optional<upnp::Mapping> mapping)
    : listener_(std::move(listener)), mapping_(std::move(mapping)) {}

// Dropping the last reference closes the listener even if unmap_task never ran. Taking the mapping
// off the gateway needs a network call that a destructor cannot await, so that is left to
// unmap_task.
Running::~Running() {
  if (listener_) listener_->close();
}

ListenerCounters Running::counters() const {
  const auto s = listener_->stats();
  // These values fill the counters by position, so their order must follow the fields of
  // ListenerCounters.
  return {s.received,  s.lines,    s.dropped,         s.rejected,         s.rate_limited,
          s.malformed, s.oversize, s.keepalives_sent, s.keepalive_replies};
}

std::optional<std::string> Running::renewal_status() const {
  if (!mapping_) return std::nullopt;
  return mapping_->status_text();
}

std::string local_clock(std::chrono::system_clock::time_point at) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm tm{};
  // localtime_r writes into the caller's own buffer, so threads converting times at once do not
  // overwrite each other.
  localtime_r(&t, &tm);
  return two_digits(static_cast<unsigned>(tm.tm_hour), static_cast<unsigned>(tm.tm_min),
                    static_cast<unsigned>(tm.tm_sec));
}

Ingest to_ingest(const listener::Record& record) {
  std::string_view line = record.line;
  while (line.ends_with('\r') || line.ends_with('\n')) line.remove_suffix(1);
  // Both the trimmed line and the rest are views into the record, so the record must stay alive
  // until the texts are copied out.
  auto [stamp, rest] = parse::split_timestamp(line);
  Ingest out;
  out.server = record.server;
  // A log row shows the time the server wrote, while a chat line below shows when the record
  // arrived, in local time. Without a stamp the row's time keeps its default.
  if (stamp) out.time = two_digits(stamp->hour, stamp->minute, stamp->second);
  // The kind is taken from the raw rest, before display_text can change the prefixes it looks for.
  out.kind = kind_of(record.event, rest);
  if (record.event) {
    if (const auto* said = std::get_if<parse::Chat>(&*record.event)) {
      out.chat = ChatLine{local_clock(record.received), chat::display_text(said->player.name),
                          chat::display_text(said->text), ChatOrigin::Server, said->team};
    }
  }
  out.text = chat::display_text(rest);
  return out;
}

// Holding the listener by shared pointer keeps it alive while this coroutine is suspended. It ends
// when next_batch gives nothing or when the sink no longer takes batches.
asio::awaitable<void> forward_task(std::shared_ptr<listener::LogListener> listener,
                                   IngestSender sink) {
  for (;;) {
    auto records = co_await listener->next_batch(listener::LogListener::kBatch);
    if (!records) co_return;
    IngestBatch batch;
    batch.reserve(records->size());
    for (const auto& record : *records) batch.push_back(to_ingest(record));
    if (!sink.send(std::move(batch))) co_return;
  }
}

asio::awaitable<StartResult> start_task(StartRequest request) {
  listener::ListenerConfig config;
  config.bind = asio::ip::address_v4::any();
  config.port = request.port;
  config.keepalive = std::chrono::duration_cast<std::chrono::milliseconds>(kKeepalive);
  config.queue = kQueueLimit;
  config.rate = kRate;
  config.burst = kBurst;
  auto started = co_await listener::LogListener::start(config, request.filter);
  StartResult result;
  // A failed bind is the only outcome without a Running. UPnP failures further down just leave a
  // message, and the listener stays usable for loopback and LAN servers.
  if (!started) {
    result.error = started.error().text();
    co_return result;
  }
  std::shared_ptr<listener::LogListener> handle = std::move(*started);
  auto executor = co_await asio::this_coro::executor;
  // Forwarding starts before the gateway search, so lines arriving during that search are passed
  // on without waiting for it. The sink is moved away here and must not be used from the request
  // afterwards.
  asio::co_spawn(asio::make_strand(executor), forward_task(handle, std::move(request.sink)),
                 asio::detached);

  StartInfo& info = result.info;
  info.local_port = handle->local_addr().port();
  // A first LAN address from the local route; a successful mapping replaces it with the address
  // the gateway maps to.
  info.lan = upnp::route_local_ip(request.lan_probe);
  std::optional<upnp::Mapping> mapping;
  if (request.upnp) {
    auto found = co_await upnp::discover(request.discover);
    if (!found) {
      info.message = found.error().detail();
    } else if (request.gate && !request.gate->ask()) {
      // The application quits: nothing is mapped, so nothing is left to take back.
    } else {
      // Copied out first, because the gateway is moved into map_port on the next line.
      const auto external_ip = found->external_ip;
      auto mapped = co_await upnp::map_port(std::move(*found), info.local_port);
      if (!mapped) {
        info.message = mapped.error().detail();
      } else {
        info.mapped = true;
        info.external_port = mapped->external_port;
        info.lan = mapped->local.address();
        info.public_ip = external_ip;
        // The mapping is kept even without a public address: its external port still serves once
        // the user enters an address by hand.
        if (!external_ip) info.message = kNoPublicIp;
        mapping = std::move(*mapped);
      }
    }
  }
  result.running = std::make_shared<Running>(std::move(handle), std::move(mapping));
  co_return result;
}

asio::awaitable<std::optional<std::string>> unmap_task(std::shared_ptr<Running> running) {
  if (!running) co_return std::nullopt;
  // The listener is shut down before the mapping is touched, and this task's hold on the Running
  // is dropped before the slower gateway call.
  co_await running->listener()->shutdown();
  auto mapping = running->take_mapping();
  running.reset();
  if (!mapping) co_return std::nullopt;
  // Renewal has to stop before the removal, or a late renewal could put the mapping back after it
  // was deleted.
  mapping->stop_renewal();
  auto failed = co_await upnp::remove_mapping(mapping->gateway, mapping->external_port);
  if (failed) {
    fmt::print(stderr, "[logs] {}\n", *failed);
    std::fflush(stderr);
  }
  co_return failed;
}

// Sorting and removing duplicates gives the same set of servers the same list, and so the same
// hash, whatever order they came in. The cap comes last so that duplicates take up no places;
// beyond it the entries latest in byte order are dropped.
std::vector<std::string> lookup_list(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  if (texts.size() > kMaxAllowed) texts.resize(kMaxAllowed);
  return texts;
}

// The count goes in first and a 0xFF byte ends each text, so {"ab", "c"} and {"a", "bc"} feed
// different bytes although their letters run together alike. 0xFF does not occur in UTF-8 text.
std::uint64_t lookup_hash(const std::vector<std::string>& list) {
  SipHash13 hash;
  unsigned char count[8];
  const auto n = static_cast<std::uint64_t>(list.size());
  for (int i = 0; i < 8; ++i) count[i] = static_cast<unsigned char>(n >> (8 * i));
  hash.write(count, sizeof count);
  const unsigned char end = 0xFF;
  for (const auto& text : list) {
    hash.write(text.data(), text.size());
    hash.write(&end, 1);
  }
  return hash.finish();
}

asio::awaitable<Resolved> lookup_one(std::string text, std::chrono::milliseconds limit) {
  // Every lookup of the list starts at once, so each has its whole limit.
  auto answer = co_await qlm_core::resolve_within(text, limit);
  // A lookup without a usable answer gives an empty result, which lookup_task skips, so one bad
  // name does not hold back the other servers.
  if (!answer || !answer->ok()) co_return std::nullopt;
  co_return Resolved(std::in_place, answer->value(), std::move(text));
}

asio::awaitable<void> lookup_task(std::vector<std::string> list,
                                  std::shared_ptr<listener::Filter> filter,
                                  std::shared_ptr<LookupOrder> order, std::uint64_t seq,
                                  std::chrono::milliseconds limit) {
  std::vector<std::pair<asio::ip::udp::endpoint, std::string>> servers;
  qlm_core::runtime::TaskSet<Resolved> lookups(co_await asio::this_coro::executor);
  for (auto& text : list) {
    // An address already written as numbers needs no lookup and goes straight into the list.
    if (auto literal = qlm_core::parse_socket_address(text)) {
      servers.emplace_back(*literal, std::move(text));
    } else {
      lookups.spawn(lookup_one(std::move(text), limit));
    }
  }
  while (auto done = co_await lookups.next()) {
    if (*done) servers.push_back(std::move(**done));
  }
  // The lock covers both the check and the write, so order->newest cannot move on between them
  // under the same mutex. If lookup 3 ends after 4 was ordered, newest is 4 and 3 leaves without
  // writing. Nothing is awaited while the lock is held.
  std::lock_guard lock(order->mutex);
  // An older lookup that ends after a newer one started would put back stale servers.
  if (seq != order->newest) co_return;
  filter->set_servers(servers);
}

}  // namespace state::logs
