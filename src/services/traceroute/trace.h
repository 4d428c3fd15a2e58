#pragma once

#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/runtime/channel.h"
#include "services/traceroute/hop.h"
#include "services/traceroute/parse.h"

// One traceroute from this computer on a thread of its own: the ICMP engine for the
// configured rounds with reverse names and AS numbers, or the system traceroute once when
// the engine cannot run. Results stream over a channel; the caller can stop at any time.
namespace services::traceroute {

struct Snapshot {
  std::vector<HopStats> hops;  // in hop order
  std::uint64_t round = 0;     // engine rounds so far, at most the configured ones; 0 basic
  bool basic = false;          // the system tool's single pass
};
struct Done {};
struct Failed {
  std::string text;
};
using Event = std::variant<Snapshot, Done, Failed>;
using EventSender = qlm_core::runtime::Sender<Event>;

// What tests and tools may change; the program uses the defaults.
struct Options {
  bool force_fallback = false;
  std::optional<Command> fallback;  // in place of command()
  // In place of the name servers of /etc/resolv.conf.
  std::optional<std::vector<asio::ip::udp::endpoint>> nameservers;
  std::chrono::milliseconds poll{250};
  // How long names still being looked up may hold back Done after the engine finished.
  std::chrono::milliseconds linger{4000};
};

// The 16-bit identifier of a trace: the process id XOR the clock's sub-second nanoseconds,
// never 0.
std::uint16_t trace_identifier(std::uint32_t pid, std::uint32_t subsec_nanos);

// The handle of one running trace. Dropping it stops the trace.
class Trace {
 public:
  static Trace start(const asio::ip::address& target, std::uint64_t rounds, std::uint8_t max_hops,
                     EventSender events, Options options = {});
  Trace(Trace&&) noexcept = default;
  Trace& operator=(Trace&& other) noexcept;
  ~Trace();

  // Stops probing and kills a running system tool (signal 9, then reaped). Never waits for
  // the worker; no Failed follows.
  void stop();

  struct Shared;

 private:
  explicit Trace(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

}  // namespace services::traceroute
