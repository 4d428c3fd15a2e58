#include "core/logs/upnp.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/dispatch.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "core/runtime/blocking.h"
#include "core/runtime/timeout.h"

namespace qlm_core::logs::upnp {

// The renewal task's cancellation, emitted on the task's own strand.
class Renewal {
 public:
  explicit Renewal(asio::any_io_executor strand) : strand_(std::move(strand)) {}
  asio::cancellation_slot slot() { return signal_.slot(); }
  void cancel(const std::shared_ptr<Renewal>& self) {
    asio::dispatch(strand_, [self] { self->signal_.emit(asio::cancellation_type::terminal); });
  }
  const asio::any_io_executor& strand() const { return strand_; }

 private:
  asio::any_io_executor strand_;
  asio::cancellation_signal signal_;
};

namespace {

constexpr const char* kProtocol = "UDP";
constexpr std::chrono::milliseconds kMinRenewPeriod{10};
constexpr int kOnlyPermanentLeases = 725;

// What a gateway search gives back from the blocking pool.
struct Found {
  std::string error;
  std::string control_url;
  std::string service_type;
};

struct CallOutcome {
  int code = UPNPCOMMAND_UNKNOWN_ERROR;
  std::string value;
};

std::string request_error(int code) {
  const char* known = strupnperror(code);
  if (code > 0) {
    return known ? fmt::format("Request error. UPnP error {}: {}", code, known)
                 : fmt::format("Request error. UPnP error {}", code);
  }
  return fmt::format("Request error. {}", known ? known : "the request failed");
}

Found search_blocking(const DiscoverOptions& options) {
  UPNPUrls urls{};
  IGDdatas data{};
  char lan[64] = {};
  Found found;
  if (options.location) {
    if (UPNP_GetIGDFromUrl(options.location->c_str(), &urls, &data, lan, sizeof lan) != 1) {
      found.error = "cannot read the gateway description at " + *options.location;
      return found;
    }
  } else {
    int error = 0;
    UPNPDev* devices = upnpDiscover(static_cast<int>(options.timings.search.count()), nullptr,
                                    nullptr, UPNP_LOCAL_PORT_ANY, 0, 2, &error);
    if (!devices) {
      found.error = error == UPNPDISCOVER_SOCKET_ERROR ? "cannot send the search request"
                                                       : "no UPnP device answered";
      return found;
    }
    int valid = UPNP_GetValidIGD(devices, &urls, &data, lan, sizeof lan);
    freeUPNPDevlist(devices);
    if (valid != 1 && valid != 2) {
      if (valid != 0) FreeUPNPUrls(&urls);
      found.error = valid == 0 ? "no Internet gateway among the UPnP devices"
                               : "a UPnP device answered but is not an Internet gateway";
      return found;
    }
  }
  if (urls.controlURL) found.control_url = urls.controlURL;
  found.service_type = data.first.servicetype;
  FreeUPNPUrls(&urls);
  if (found.control_url.empty() || found.service_type.empty()) {
    found.error = "the gateway offers no WAN connection service";
  }
  return found;
}

// The host of "http://host:port/path" as an address.
std::optional<asio::ip::address> url_host(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::nullopt;
  url.remove_prefix(scheme + 3);
  std::string_view host;
  if (url.starts_with('[')) {
    auto close = url.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = url.substr(1, close - 1);
  } else {
    host = url.substr(0, url.find_first_of(":/"));
  }
  std::error_code ec;
  auto ip = asio::ip::make_address(std::string(host), ec);
  if (ec) return std::nullopt;
  return ip;
}

// Runs a blocking client call on the blocking pool, raced against limit.
template <typename F>
asio::awaitable<std::optional<std::invoke_result_t<F>>> bounded(F call,
                                                                std::chrono::milliseconds limit) {
  auto op = runtime::blocking(std::move(call));
  auto race = runtime::with_timeout(std::move(op), limit);
  // On a strand of its own: the two sides of a race must not complete on two threads at
  // once, whatever executor the caller runs on.
  auto executor = co_await asio::this_coro::executor;
  auto strand = asio::make_strand(executor);
  co_return co_await asio::co_spawn(strand, std::move(race), asio::use_awaitable);
}

AddResult to_add_result(const std::optional<CallOutcome>& outcome, bool any) {
  if (!outcome) return {AddResult::Kind::TimedOut, 0, {}};
  if (outcome->code == UPNPCOMMAND_SUCCESS) {
    std::uint16_t port = 0;
    const auto& v = outcome->value;
    std::from_chars(v.data(), v.data() + v.size(), port);
    return {AddResult::Kind::Mapped, port, {}};
  }
  if (outcome->code == kOnlyPermanentLeases) return {AddResult::Kind::PermanentOnly, 0, {}};
  return {AddResult::Kind::Failed, 0,
          any ? add_any_error_text(outcome->code) : add_error_text(outcome->code)};
}

std::chrono::milliseconds renew_period(const IgdGateway& gateway, std::uint32_t lease) {
  if (gateway.timings.renew_period) return std::max(*gateway.timings.renew_period, kMinRenewPeriod);
  return std::max<std::chrono::milliseconds>(std::chrono::seconds(lease / 2), kMinRenewPeriod);
}

}  // namespace

std::string add_error_text(int code) {
  switch (code) {
    case 606:
      return "The client is not authorized to map this port.";
    case 718:
      return "The requested mapping conflicts with a mapping assigned to another client.";
    case 724:
      return "The gateway requires that the requested internal and external ports are the same.";
    case 725:
      return "The gateway only supports permanent leases (ie. a `lease_duration` of 0).";
    case 605:
      return "The description was too long for the gateway to handle.";
    case 716:
      return "External port number 0 (any port) is considered invalid by the gateway.";
    default:
      return request_error(code);
  }
}

std::string add_any_error_text(int code) {
  switch (code) {
    case 728:
      return "The gateway does not have any free ports";
    case 724:
      return "The gateway can only map internal ports to same-numbered external ports and this "
             "external port is in use.";
    case 716:
      return request_error(code);
    default:
      return add_error_text(code);
  }
}

std::string remove_error_text(int code) {
  switch (code) {
    case 606:
      return "The client is not authorized to remove the port";
    case 714:
      return "The port was not mapped";
    default:
      return request_error(code);
  }
}

Mapping::Mapping(std::shared_ptr<const IgdGateway> gateway, std::uint16_t external_port,
                 asio::ip::udp::endpoint local, std::uint32_t lease, std::shared_ptr<Status> status,
                 std::shared_ptr<Renewal> renewal)
    : gateway(std::move(gateway)),
      external_port(external_port),
      local(local),
      lease(lease),
      status(std::move(status)),
      renewal_(std::move(renewal)) {}

Mapping::~Mapping() {
  stop_renewal();
}

std::optional<std::string> Mapping::status_text() const {
  if (!status) return std::nullopt;
  std::lock_guard lock(status->mutex);
  return status->text;
}

void Mapping::stop_renewal() {
  if (!renewal_) return;
  renewal_->cancel(renewal_);
  renewal_.reset();
}

std::optional<asio::ip::address> route_local_ip(const asio::ip::address& target) {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return std::nullopt;
  std::optional<asio::ip::address> result;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0) {
    asio::ip::udp::endpoint to(target, 9);
    int rc;
    do {
      rc = ::connect(fd, to.data(), static_cast<socklen_t>(to.size()));
    } while (rc != 0 && errno == EINTR);
    asio::ip::udp::endpoint local;
    socklen_t len = static_cast<socklen_t>(local.capacity());
    if (rc == 0 && ::getsockname(fd, local.data(), &len) == 0) {
      local.resize(len);
      if (!local.address().is_unspecified()) result = local.address();
    }
  }
  ::close(fd);
  return result;
}

asio::awaitable<Result<Discovered>> discover(DiscoverOptions options) {
  const Timings timings = options.timings;
  auto search = [options = std::move(options)] { return search_blocking(options); };
  auto found = co_await bounded(std::move(search), timings.search_limit);
  if (!found) co_return Error::network("UPnP: no gateway found (timed out)");
  if (!found->error.empty()) {
    co_return Error::network(fmt::format("UPnP: no gateway found ({})", found->error));
  }
  auto gateway = std::make_shared<IgdGateway>();
  gateway->control_url = std::move(found->control_url);
  gateway->service_type = std::move(found->service_type);
  gateway->timings = timings;
  auto ip = url_host(gateway->control_url);
  std::optional<asio::ip::address> local;
  if (ip) {
    gateway->ip = *ip;
    local = route_local_ip(*ip);
  }
  if (!local) co_return Error::network("UPnP: no local address towards the gateway");

  auto ask = [control = gateway->control_url, service = gateway->service_type] {
    char text[64] = {};
    CallOutcome out;
    out.code = UPNP_GetExternalIPAddress(control.c_str(), service.c_str(), text);
    out.value = text;
    return out;
  };
  auto answer = co_await bounded(std::move(ask), timings.call);
  Discovered discovered{std::move(gateway), *local, std::nullopt};
  if (answer && answer->code == UPNPCOMMAND_SUCCESS) {
    std::error_code ec;
    auto external = asio::ip::make_address(answer->value, ec);
    if (!ec) discovered.external_ip = external;
  }
  co_return discovered;
}

asio::awaitable<AddResult> add_mapping(std::shared_ptr<const IgdGateway> gateway,
                                       std::uint16_t external_port, asio::ip::udp::endpoint local,
                                       std::uint32_t lease) {
  if (local.port() == 0) {
    co_return AddResult{AddResult::Kind::Failed, 0, "Can not add a mapping for local port 0"};
  }
  if (external_port == 0) co_return AddResult{AddResult::Kind::Failed, 0, add_error_text(716)};
  auto call = [g = gateway, external_port, local, lease] {
    const auto ext = std::to_string(external_port);
    const auto in = std::to_string(local.port());
    const auto client = local.address().to_string();
    const auto duration = std::to_string(lease);
    CallOutcome out;
    out.code = UPNP_AddPortMapping(g->control_url.c_str(), g->service_type.c_str(), ext.c_str(),
                                   in.c_str(), client.c_str(), kMappingDescription, kProtocol,
                                   nullptr, duration.c_str());
    out.value = ext;
    return out;
  };
  auto outcome = co_await bounded(std::move(call), gateway->timings.call);
  co_return to_add_result(outcome, false);
}

asio::awaitable<AddResult> add_mapping_fallback(std::shared_ptr<const IgdGateway> gateway,
                                                asio::ip::udp::endpoint local,
                                                std::uint32_t lease) {
  if (local.port() == 0) {
    co_return AddResult{AddResult::Kind::Failed, 0, "Can not add a mapping for local port 0"};
  }
  auto call = [g = gateway, local, lease] {
    const auto in = std::to_string(local.port());
    const auto client = local.address().to_string();
    const auto duration = std::to_string(lease);
    char reserved[16] = {};
    CallOutcome out;
    // The wanted external port is only a hint; the gateway picks the one it grants.
    out.code = UPNP_AddAnyPortMapping(g->control_url.c_str(), g->service_type.c_str(), in.c_str(),
                                      in.c_str(), client.c_str(), kMappingDescription, kProtocol,
                                      nullptr, duration.c_str(), reserved);
    out.value = reserved;
    return out;
  };
  auto outcome = co_await bounded(std::move(call), gateway->timings.call);
  co_return to_add_result(outcome, true);
}

asio::awaitable<Result<Mapping>> map_port(Discovered discovered, std::uint16_t port) {
  auto gateway = discovered.gateway;
  const asio::ip::udp::endpoint local(discovered.local_ip, port);
  std::uint32_t lease = kLease;
  std::uint16_t external = port;

  auto first = co_await add_mapping(gateway, port, local, lease);
  if (first.kind == AddResult::Kind::PermanentOnly) {
    lease = 0;
    first = co_await add_mapping(gateway, port, local, lease);
  }
  if (first.kind != AddResult::Kind::Mapped) {
    auto fallback = co_await add_mapping_fallback(gateway, local, lease);
    if (fallback.kind == AddResult::Kind::PermanentOnly) {
      lease = 0;
      fallback = co_await add_mapping_fallback(gateway, local, lease);
    }
    switch (fallback.kind) {
      case AddResult::Kind::Mapped:
        external = fallback.external_port;
        break;
      case AddResult::Kind::TimedOut:
        co_return Error::network("UPnP: router did not answer");
      case AddResult::Kind::PermanentOnly:
        co_return Error::network("UPnP: router refused the mapping");
      case AddResult::Kind::Failed:
        co_return Error::network(fmt::format("UPnP: {}", fallback.text));
    }
  }

  auto status = std::make_shared<Status>();
  std::shared_ptr<Renewal> renewal;
  if (lease != 0) {
    auto executor = co_await asio::this_coro::executor;
    renewal = std::make_shared<Renewal>(asio::make_strand(executor));
    auto task = renew_loop(gateway, external, local, lease, status);
    // The handler keeps the signal alive as long as the task holds its slot.
    auto done = [renewal](std::exception_ptr) {};
    asio::co_spawn(renewal->strand(), std::move(task),
                   asio::bind_cancellation_slot(renewal->slot(), std::move(done)));
  }
  co_return Mapping(std::move(gateway), external, local, lease, std::move(status),
                    std::move(renewal));
}

asio::awaitable<void> renew_loop(std::shared_ptr<const IgdGateway> gateway,
                                 std::uint16_t external_port, asio::ip::udp::endpoint local,
                                 std::uint32_t lease, std::shared_ptr<Status> status) {
  const auto period = renew_period(*gateway, lease);
  for (;;) {
    co_await runtime::sleep_for(period);
    auto result = co_await add_mapping(gateway, external_port, local, lease);
    std::optional<std::string> text;
    switch (result.kind) {
      case AddResult::Kind::Mapped:
        break;
      case AddResult::Kind::PermanentOnly:
        text = "router now refuses leases";
        break;
      case AddResult::Kind::TimedOut:
        text = "router did not answer";
        break;
      case AddResult::Kind::Failed:
        text = std::move(result.text);
        break;
    }
    std::lock_guard lock(status->mutex);
    status->text = std::move(text);
  }
}

asio::awaitable<std::optional<std::string>> remove_mapping(
    std::shared_ptr<const IgdGateway> gateway, std::uint16_t external_port) {
  auto call = [g = gateway, external_port] {
    const auto ext = std::to_string(external_port);
    CallOutcome out;
    out.code = UPNP_DeletePortMapping(g->control_url.c_str(), g->service_type.c_str(), ext.c_str(),
                                      kProtocol, nullptr);
    return out;
  };
  auto outcome = co_await bounded(std::move(call), gateway->timings.call);
  // Without an answer the mapping may well still be there: that is a failure too.
  if (!outcome) co_return std::string("UPnP remove mapping: router did not answer");
  if (outcome->code == UPNPCOMMAND_SUCCESS) co_return std::nullopt;
  co_return fmt::format("UPnP remove mapping: {}", remove_error_text(outcome->code));
}

}  // namespace qlm_core::logs::upnp
