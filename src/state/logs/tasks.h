#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/logs/filter.h"
#include "core/logs/listener.h"
#include "core/logs/upnp.h"
#include "core/runtime/channel.h"
#include "state/logs/types.h"

// The runtime half of the log listener: start, forwarding of lines, teardown and the lookup
// of the accepted sources. Nothing here touches the state entity.
namespace state::logs {

inline constexpr auto kKeepalive = std::chrono::seconds(15);
inline constexpr std::size_t kQueueLimit = 10000;
inline constexpr std::uint32_t kRate = 200;
inline constexpr std::uint32_t kBurst = 1000;
inline constexpr std::size_t kMaxAllowed = 10000;
inline constexpr auto kLookupLimit = std::chrono::seconds(3);
inline constexpr const char* kNoPublicIp = "router did not report its public IP";

using IngestBatch = std::vector<Ingest>;
using IngestSender = qlm_core::runtime::Sender<IngestBatch>;

// The running listener and what belongs to it. Dropping it closes the listener (the
// forwarder drains what is queued and ends) and stops the lease's renewal; the mapping
// itself goes only through unmap_task.
class Running {
 public:
  Running(std::shared_ptr<qlm_core::logs::listener::LogListener> listener,
          std::optional<qlm_core::logs::upnp::Mapping> mapping);
  ~Running();
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  const std::shared_ptr<qlm_core::logs::listener::LogListener>& listener() const {
    return listener_;
  }
  const std::optional<qlm_core::logs::upnp::Mapping>& mapping() const { return mapping_; }
  std::optional<qlm_core::logs::upnp::Mapping> take_mapping() { return std::move(mapping_); }
  ListenerCounters counters() const;
  // The lease's renewal problem, read under its lock; none without a mapping.
  std::optional<std::string> renewal_status() const;

 private:
  std::shared_ptr<qlm_core::logs::listener::LogListener> listener_;
  std::optional<qlm_core::logs::upnp::Mapping> mapping_;
};

// Between a start and a quit: once the gateway is asked for a mapping, the quit waits for its
// answer so a mapping made is removed again; a quit while the start still looks for the
// gateway closes the gate instead, and the start maps nothing.
class MappingGate {
 public:
  // True when the start may ask the gateway.
  bool ask() { return settle(kAsked); }
  // True when nothing was asked, nor will be.
  bool close() { return settle(kClosed); }

 private:
  static constexpr int kOpen = 0, kAsked = 1, kClosed = 2;
  bool settle(int to) {
    int seen = kOpen;
    return state_.compare_exchange_strong(seen, to) || seen == to;
  }
  std::atomic<int> state_{kOpen};
};

struct StartRequest {
  std::uint16_t port = 0;  // 0: a free port
  bool upnp = false;
  std::shared_ptr<qlm_core::logs::listener::Filter> filter;
  IngestSender sink;
  // Where and how patiently the gateway is looked for; tests point it at a fake.
  qlm_core::logs::upnp::DiscoverOptions discover;
  // Settles whether the gateway is asked for a mapping or a quit comes first.
  std::shared_ptr<MappingGate> gate;
  // The address whose route names the LAN address when there is no mapping.
  asio::ip::address lan_probe = asio::ip::make_address_v4("192.0.2.1");
};

struct StartResult {
  std::shared_ptr<Running> running;  // absent on failure
  StartInfo info;
  std::string error;
};

// Binds the listener (the configured port, or a free one), starts the forwarder, finds
// the LAN address and, when asked, maps the port on the gateway. A UPnP failure is no
// failure of the start: it is the report's message.
asio::awaitable<StartResult> start_task(StartRequest request);

// Hands the listener's queued records to the sink in lists, one per wake-up; ends when the
// listener is closed and drained, or when nobody receives any more.
asio::awaitable<void> forward_task(std::shared_ptr<qlm_core::logs::listener::LogListener> listener,
                                   IngestSender sink);

// One record as the state keeps it: stamp split off, kind, cleaned texts, chat part.
Ingest to_ingest(const qlm_core::logs::listener::Record& record);

// Stops the listener and waits for its tasks, then removes the mapping; gives the removal's
// error text, which is also printed as a "[logs]" line.
asio::awaitable<std::optional<std::string>> unmap_task(std::shared_ptr<Running> running);

// The order of overlapping lookups of one state: only the newest one started installs.
struct LookupOrder {
  std::mutex mutex;
  std::uint64_t newest = 0;
};

// Sorted, without duplicates, at most kMaxAllowed texts.
std::vector<std::string> lookup_list(std::vector<std::string> texts);
// The 64-bit hash that tells a changed list (SipHash-1-3 with zero keys over the count and
// every text followed by 0xFF).
std::uint64_t lookup_hash(const std::vector<std::string>& list);

// One address text resolved within the limit, or nothing.
asio::awaitable<std::optional<std::pair<asio::ip::udp::endpoint, std::string>>> lookup_one(
    std::string text, std::chrono::milliseconds limit);
// Resolves the list (literals at once, names together, each within the limit) and installs
// the servers in the filter, unless a newer lookup of the same order started meanwhile.
asio::awaitable<void> lookup_task(std::vector<std::string> list,
                                  std::shared_ptr<qlm_core::logs::listener::Filter> filter,
                                  std::shared_ptr<LookupOrder> order, std::uint64_t seq,
                                  std::chrono::milliseconds limit = kLookupLimit);

// "hh:mm:ss" of a moment in local time.
std::string local_clock(std::chrono::system_clock::time_point at);

}  // namespace state::logs
