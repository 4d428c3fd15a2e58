#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/result.h"

namespace qlm_core::logs::upnp {

inline constexpr const char* kMappingDescription = "Tarvik logs";
inline constexpr std::uint32_t kLease = 3600;
// What is read of a gateway, whose answers are outside input: a device description and a
// control answer are cut off past these sizes, and at most kMaxDevices answers to a search
// are looked at.
inline constexpr std::uint64_t kMaxDescription = 128 * 1024;
inline constexpr std::uint64_t kMaxAnswer = 16 * 1024;
inline constexpr std::size_t kMaxDevices = 16;

// Time limits of the UPnP calls; tests shorten them.
struct Timings {
  // How long answers to the search are taken.
  std::chrono::milliseconds search{3000};
  // The whole discovery: the search and the reading of the descriptions it names.
  std::chrono::milliseconds search_limit{4000};
  // Each control request, from its connection to the end of its answer.
  std::chrono::milliseconds call{5000};
  // Renewal period; by default lease / 2, at least 10 ms.
  std::optional<std::chrono::milliseconds> renew_period;
};

struct DiscoverOptions {
  // The gateway's description URL: when set, it is read instead of searching by SSDP.
  std::optional<std::string> location;
  // Where the search is sent: the SSDP group; tests send it to a fake's port on loopback.
  asio::ip::udp::endpoint search_to{asio::ip::make_address_v4("239.255.255.250"), 1900};
  Timings timings;
};

// The gateway that was found. Shared read-only by the start, renewal and stop steps.
struct IgdGateway {
  asio::ip::address ip;  // of the control endpoint
  std::string control_url;
  std::string service_type;
  Timings timings;
};

struct Discovered {
  std::shared_ptr<const IgdGateway> gateway;
  asio::ip::address local_ip;
  std::optional<asio::ip::address> external_ip;
};

struct AddResult {
  enum class Kind { Mapped, PermanentOnly, Failed, TimedOut };
  Kind kind = Kind::Failed;
  std::uint16_t external_port = 0;  // the port the gateway chose, for the fallback request
  std::string text;                 // the client's description, for Failed
  bool operator==(const AddResult&) const = default;
};

// The renewal task's last problem; none while renewals succeed.
struct Status {
  std::mutex mutex;
  std::optional<std::string> text;
};

class Renewal;

// A mapping in force. Dropping it stops its renewal (the mapping stays on the router
// until remove_mapping or the lease runs out).
class Mapping {
 public:
  Mapping(std::shared_ptr<const IgdGateway> gateway, std::uint16_t external_port,
          asio::ip::udp::endpoint local, std::uint32_t lease, std::shared_ptr<Status> status,
          std::shared_ptr<Renewal> renewal);
  Mapping(Mapping&&) noexcept = default;
  Mapping& operator=(Mapping&&) noexcept = default;
  ~Mapping();

  std::shared_ptr<const IgdGateway> gateway;
  std::uint16_t external_port = 0;
  asio::ip::udp::endpoint local;
  std::uint32_t lease = 0;  // 0: permanent, no renewal
  std::shared_ptr<Status> status;

  bool renewing() const { return renewal_ != nullptr; }
  std::optional<std::string> status_text() const;
  void stop_renewal();

 private:
  std::shared_ptr<Renewal> renewal_;
};

// The local address the system would use to send to target; nothing is sent.
std::optional<asio::ip::address> route_local_ip(const asio::ip::address& target);

// Finds the gateway, the local address towards it and its public address.
asio::awaitable<Result<Discovered>> discover(DiscoverOptions options = {});

// One AddPortMapping request (UDP, description "Tarvik logs").
asio::awaitable<AddResult> add_mapping(std::shared_ptr<const IgdGateway> gateway,
                                       std::uint16_t external_port, asio::ip::udp::endpoint local,
                                       std::uint32_t lease);
// One AddAnyPortMapping request, in which the gateway picks the external port.
asio::awaitable<AddResult> add_mapping_fallback(std::shared_ptr<const IgdGateway> gateway,
                                                asio::ip::udp::endpoint local, std::uint32_t lease);

// Maps the listener's port with a one-hour lease (or a permanent one when the router only
// takes those), falling back to a port the router picks; renews every lease / 2.
asio::awaitable<Result<Mapping>> map_port(Discovered discovered, std::uint16_t port);

// The renewal task's body: renews the mapping forever, reporting problems in status.
asio::awaitable<void> renew_loop(std::shared_ptr<const IgdGateway> gateway,
                                 std::uint16_t external_port, asio::ip::udp::endpoint local,
                                 std::uint32_t lease, std::shared_ptr<Status> status);

// One DeletePortMapping request; the refusal's or the time-out's text, nothing on success.
asio::awaitable<std::optional<std::string>> remove_mapping(
    std::shared_ptr<const IgdGateway> gateway, std::uint16_t external_port);

// The client's descriptions of UPnP error codes, per action.
std::string add_error_text(int code);
std::string add_any_error_text(int code);
std::string remove_error_text(int code);

}  // namespace qlm_core::logs::upnp
