#pragma once

#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/runtime/unique_function.h"

// Host-name lookups of the runtime: an asynchronous resolver driven by one thread of its
// own. A DNS server that never answers holds no thread that other work needs; every lookup
// starts at once and each ends by its limit.
//
//   runtime.lookups().lookup("master.example.com", [](Lookups::Addresses found) { ... });
namespace qlm_core::runtime {

// How every failed lookup's text begins: "could not find {host}: {reason}".
inline constexpr std::string_view kLookupFailed = "could not find ";
std::string lookup_failed(const std::string& host, std::string_view reason);

struct LookupConfig {
  // The name servers to ask; empty: the system's configuration (resolv.conf and the hosts
  // file). Given servers are asked for the name as written, without the local search list.
  std::vector<asio::ip::udp::endpoint> servers;
  // The longest one lookup takes, its retries included.
  std::chrono::milliseconds limit{5000};
  // Lookups unanswered at once, given-up ones included until the resolver lets them go;
  // more fail at once.
  std::size_t max_waiting = 4096;
};

class Lookups {
 public:
  // The addresses of a name in the resolver's order, or a network error naming the host
  // (invalid input for a name the servers say does not exist).
  using Addresses = Result<std::vector<asio::ip::address>>;
  using Done = UniqueFunction<void(Addresses)>;

  explicit Lookups(LookupConfig config = {});
  // Ends the lookups still waiting: their `done` runs with a network error.
  ~Lookups();
  Lookups(const Lookups&) = delete;
  Lookups& operator=(const Lookups&) = delete;

  // Applies to lookups started from now on; lookups still waiting end as stopped.
  void configure(LookupConfig config);
  // Ends the waiting lookups and refuses new ones. Idempotent.
  void stop();
  // Starts looking `host` up. `done` runs exactly once, on the lookup thread, or at once on
  // the caller's thread when too many lookups wait or the lookups have stopped.
  void lookup(std::string host, Done done);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace qlm_core::runtime
