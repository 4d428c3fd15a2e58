/*
 * Opens a UDP port on an Internet gateway over UPnP and keeps it open. discover finds a gateway,
 * from a given description address or by an SSDP search, and works out the local address towards
 * it. map_port then asks that gateway for a mapping and starts renew_loop if the mapping has a
 * lease. Control requests go through call, each under its own time limit. The renewal loop shares
 * the const gateway and a mutex-guarded Status with its Mapping, and is cancelled when the Mapping
 * stops it or is destroyed.
 */
#include "core/logs/upnp.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <miniupnpc/upnperrors.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/dispatch.hpp>
#include <asio/ip/multicast.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "core/logs/upnp_wire.h"
#include "core/master/http.h"
#include "core/runtime/task_set.h"
#include "core/runtime/timeout.h"

namespace qlm_core::logs::upnp {

// The renewal task's cancellation, emitted on the task's own strand.
class Renewal {
 public:
  explicit Renewal(asio::any_io_executor strand) : strand_(std::move(strand)) {}
  asio::cancellation_slot slot() { return signal_.slot(); }
  // The lambda holds self, so the signal outlives a caller that drops its pointer right after, as
  // stop_renewal does. A cancellation_signal is not thread-safe; emitting on the strand keeps it
  // from running alongside the loop.
  void cancel(const std::shared_ptr<Renewal>& self) {
    asio::dispatch(strand_, [self] { self->signal_.emit(asio::cancellation_type::terminal); });
  }
  const asio::any_io_executor& strand() const { return strand_; }

 private:
  asio::any_io_executor strand_;
  asio::cancellation_signal signal_;
};

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kProtocol = "UDP";
// Floor for renew_period, so that a lease of 1, halved to 0 seconds, does not make the renewal
// loop spin.
constexpr std::chrono::milliseconds kMinRenewPeriod{10};
constexpr int kOnlyPermanentLeases = 725;
constexpr const char* kSearchTargets[] = {
    "urn:schemas-upnp-org:device:InternetGatewayDevice:1",
    "urn:schemas-upnp-org:device:InternetGatewayDevice:2",
    "urn:schemas-upnp-org:service:WANIPConnection:1",
    "urn:schemas-upnp-org:service:WANPPPConnection:1",
};
// Also serves as a marker: discover compares a search's error with this text to tell a timeout
// from other failures.
constexpr const char* kTimedOut = "timed out";
constexpr const char* kBadControl = "the gateway's control address is not an http address";

// What a gateway search gives back.
struct Found {
  // Empty when a gateway was found; the other two fields are filled only then.
  std::string error;
  std::string control_url;
  std::string service_type;
};

// One description read: a gateway, a device that is none, or why it could not be read.
struct Described {
  enum class Kind { Unreadable, NotGateway, BadControl, Gateway };
  Kind kind = Kind::Unreadable;
  std::string reason;  // for Unreadable
  std::string control_url;
  std::string service_type;
};

// A control request's outcome; none when it timed out.
struct CallOutcome {
  int code = 0;         // the UPnP error code, 0 for success
  std::string failure;  // why there was no usable answer
  std::string value;
};

std::string request_error(int code) {
  // strupnperror gives null for a code it does not know, so each branch has a wording without it.
  // Codes of 0 or less show no number.
  const char* known = strupnperror(code);
  if (code > 0) {
    return known ? fmt::format("Request error. UPnP error {}: {}", code, known)
                 : fmt::format("Request error. UPnP error {}", code);
  }
  return fmt::format("Request error. {}", known ? known : "the request failed");
}

// Races op against limit on a strand of its own: the two sides of a race must not complete
// on two threads at once, whatever executor the caller runs on. Losing cancels op, and
// every transfer ends when its coroutine does.
template <typename T>
asio::awaitable<std::optional<T>> within(asio::awaitable<T> op, std::chrono::milliseconds limit) {
  auto race = runtime::with_timeout(std::move(op), limit);
  auto executor = co_await asio::this_coro::executor;
  auto strand = asio::make_strand(executor);
  // The race runs on the new strand, and the caller goes on with its own executor once it has the
  // result. Nothing comes back when the limit passed first.
  co_return co_await asio::co_spawn(strand, std::move(race), asio::use_awaitable);
}

// Never negative, and rounded down: 0.9 ms left counts as 0, which describe takes as expired.
std::chrono::milliseconds left_until(Clock::time_point deadline) {
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

// Reads and judges one device description, by the deadline.
asio::awaitable<Described> describe(std::string location, Clock::time_point deadline) {
  Described out;
  const auto left = left_until(deadline);
  if (left.count() == 0) {
    out.reason = kTimedOut;
    co_return out;
  }
  master::HttpLimits limits;
  // Connecting and the whole fetch both get the time that is left, so one read cannot claim more
  // than the search still has.
  limits.connect_timeout = left;
  limits.total = left;
  limits.max_body = kMaxDescription;
  limits.error_body = false;
  limits.headers = {"Accept: */*"};
  // Each redirect is answered with an error text. control_address below is given the location
  // asked for, which a description fetched from elsewhere would not match.
  limits.redirect = [](const std::string&, const std::vector<std::string>&) {
    return std::optional<std::string>("error following redirect: a description is not moved");
  };
  const auto where = wire::shown(location, wire::kMaxLocation);
  auto fetch = master::http_fetch(location, std::move(limits));
  auto fetched = co_await std::move(fetch);
  if (!fetched) {
    const auto& failed = fetched.error();
    if (failed.kind == master::HttpFailure::Timeout) {
      out.reason = kTimedOut;
    } else if (failed.kind == master::HttpFailure::TooLarge) {
      out.reason = fmt::format("the gateway description at {} is larger than {} bytes", where,
                               kMaxDescription);
    } else {
      out.reason = "cannot read the gateway description at " + where;
    }
    co_return out;
  }
  if (fetched->status < 200 || fetched->status > 299) {
    out.reason = fmt::format("cannot read the gateway description at {} (HTTP {})", where,
                             fetched->status_text);
    co_return out;
  }
  const auto& xml = fetched->body;
  auto service = wire::wan_service(xml);
  if (!service) {
    // reason stays empty for NotGateway and BadControl, as the callers have a fixed text for each.
    out.kind = Described::Kind::NotGateway;
    co_return out;
  }
  auto control = wire::control_address(service->control_url, xml, location);
  if (!control) {
    out.kind = Described::Kind::BadControl;
    co_return out;
  }
  out.kind = Described::Kind::Gateway;
  out.control_url = std::move(*control);
  out.service_type = std::move(service->type);
  co_return out;
}

Found from_gateway(Described d) {
  return {{}, std::move(d.control_url), std::move(d.service_type)};
}

asio::awaitable<Found> read_location(std::string location, Clock::time_point deadline) {
  auto read = describe(std::move(location), deadline);
  auto d = co_await std::move(read);
  switch (d.kind) {
    case Described::Kind::Gateway:
      co_return from_gateway(std::move(d));
    case Described::Kind::NotGateway:
      co_return Found{"the gateway offers no WAN connection service", {}, {}};
    case Described::Kind::BadControl:
      co_return Found{kBadControl, {}, {}};
    case Described::Kind::Unreadable:
      break;
  }
  // Only Unreadable gets here; its reason may be kTimedOut, which discover looks for.
  co_return Found{std::move(d.reason), {}, {}};
}

// The search's socket, whose wait for answers a description task ends once it has found a
// gateway.
struct Search {
  explicit Search(const asio::any_io_executor& executor) : socket(executor) {}
  asio::ip::udp::socket socket;
  std::atomic<bool> found{false};
};

asio::awaitable<Described> describe_answer(std::string location, Clock::time_point deadline,
                                           std::shared_ptr<Search> search,
                                           asio::any_io_executor strand) {
  auto read = describe(std::move(location), deadline);
  auto d = co_await std::move(read);
  if (d.kind == Described::Kind::Gateway) {
    // Set before the cancel is posted: a cancel that comes while no receive is pending has no
    // effect, and the loop then stops at its own test of found.
    search->found = true;
    // The socket is not thread-safe, so the cancel goes through the strand. The captured search
    // keeps the socket alive even if search_gateway has returned by then.
    asio::post(strand, [search] {
      std::error_code ignored;
      search->socket.cancel(ignored);
    });
  }
  co_return d;
}

// Searches by SSDP: the answers' descriptions are read as they come, and the search stops
// at the first gateway, after kMaxDevices answers or when its time is up.
asio::awaitable<Found> search_gateway(DiscoverOptions options, Clock::time_point deadline) {
  // discover runs this through within, so the executor is a strand, and the socket, the receive
  // loop and the posted cancels stay on it.
  auto strand = co_await asio::this_coro::executor;
  auto search = std::make_shared<Search>(strand);
  auto& socket = search->socket;
  std::error_code ec;
  socket.open(asio::ip::udp::v4(), ec);
  if (!ec) socket.bind({asio::ip::address_v4::any(), 0}, ec);
  if (!ec) socket.set_option(asio::ip::multicast::hops(2), ec);
  const auto host =
      fmt::format("{}:{}", options.search_to.address().to_string(), options.search_to.port());
  // Whole seconds, held between 1 and 5: a search time of 400 ms becomes 1, one of 10 s becomes 5.
  const int wait = static_cast<int>(std::clamp<long long>(
      std::chrono::duration_cast<std::chrono::seconds>(options.timings.search).count(), 1, 5));
  for (const char* st : kSearchTargets) {
    if (ec) break;
    const auto request = wire::search_request(host, st, wait);
    socket.send_to(asio::buffer(request), options.search_to, 0, ec);
  }
  if (ec) co_return Found{"cannot send the search request", {}, {}};

  runtime::TaskSet<Described> described(strand);
  std::vector<std::string> locations;
  // The loop captures nothing and gets its state as parameters, which live in its coroutine frame.
  // The references are to locals of search_gateway, which awaits the loop before they go.
  auto listen = [](Search& search, std::vector<std::string>& locations,
                   runtime::TaskSet<Described>& described, Clock::time_point deadline,
                   asio::any_io_executor strand,
                   std::shared_ptr<Search> keep) -> asio::awaitable<void> {
    char buffer[2048];
    while (locations.size() < kMaxDevices && !search.found) {
      asio::ip::udp::endpoint from;
      std::error_code ec;
      auto receive = search.socket.async_receive_from(
          asio::buffer(buffer), from, asio::redirect_error(asio::use_awaitable, ec));
      const std::size_t n = co_await std::move(receive);
      // An abort comes from describe_answer or from the time limit and ends the loop. After other
      // errors on an open socket listening goes on.
      if (ec == asio::error::operation_aborted || !search.socket.is_open()) co_return;
      if (ec) continue;
      auto location = wire::answer_location(std::string_view(buffer, n));
      // One device can answer several of the search targets; its description is read once and
      // counts once towards kMaxDevices.
      if (!location ||
          std::find(locations.begin(), locations.end(), *location) != locations.end()) {
        continue;
      }
      locations.push_back(*location);
      // Spawned, not awaited, so that one slow device does not hold up the answers of others. The
      // task has until deadline, which can lie beyond the receive window.
      described.spawn(describe_answer(*location, deadline, keep, strand));
    }
  };
  const auto window = std::min(options.timings.search, left_until(deadline));
  auto collect = listen(*search, locations, described, deadline, strand, search);
  // The result is ignored, because running out of time is a normal end of collecting.
  co_await runtime::with_timeout(std::move(collect), window);
  std::error_code ignored;
  socket.close(ignored);

  if (locations.empty()) co_return Found{"no UPnP device answered", {}, {}};
  std::vector<Described> failures;
  // The first gateway handed out wins, and the remaining descriptions are not asked for. Failures
  // are kept to choose the message below.
  while (auto d = co_await described.next()) {
    if (d->kind == Described::Kind::Gateway) co_return from_gateway(std::move(*d));
    failures.push_back(std::move(*d));
  }
  auto is = [&](Described::Kind kind) {
    return std::any_of(failures.begin(), failures.end(),
                       [kind](const auto& d) { return d.kind == kind; });
  };
  // The order ranks the failures: with one device that is no gateway and two that could not be
  // read, the message is that a device is not a gateway.
  if (is(Described::Kind::BadControl)) co_return Found{kBadControl, {}, {}};
  if (is(Described::Kind::NotGateway)) {
    co_return Found{"a UPnP device answered but is not an Internet gateway", {}, {}};
  }
  // One device that could not be read says why; of many, none is singled out.
  if (failures.size() == 1) co_return Found{std::move(failures.front().reason), {}, {}};
  co_return Found{"no Internet gateway among the UPnP devices", {}, {}};
}

// One control request, bounded by the gateway's call limit as a whole.
asio::awaitable<std::optional<CallOutcome>> call(const IgdGateway& gateway, std::string action,
                                                 wire::Args args, std::string value_name = {}) {
  // gateway is a reference, so the caller must keep it alive until the call has been awaited; the
  // callers here hold it by shared_ptr.
  const auto limit = gateway.timings.call;
  master::HttpLimits limits;
  limits.connect_timeout = limit;
  limits.total = limit;
  limits.max_body = kMaxAnswer;
  limits.post = wire::soap_request(gateway.service_type, action, args);
  limits.headers = {"Accept: */*", "Content-Type: text/xml; charset=\"utf-8\"",
                    fmt::format("SOAPAction: \"{}#{}\"", gateway.service_type, action)};
  auto fetch = master::http_fetch(gateway.control_url, std::move(limits));
  auto fetched = co_await within(std::move(fetch), limit);
  // A timeout can come from within or from the fetch itself; both become nullopt.
  if (!fetched) co_return std::nullopt;
  if (!*fetched) {
    if (fetched->error().kind == master::HttpFailure::Timeout) co_return std::nullopt;
    // The code stays 0 although the request failed, so callers must test failure before they read
    // code as success.
    co_return CallOutcome{0, fetched->error().message, {}};
  }
  const auto& response = **fetched;
  // The HTTP status goes to soap_answer instead of being tested here, because a UPnP error arrives
  // as a SOAP fault with status 500.
  auto answer =
      wire::soap_answer(response.status, response.status_text, response.body, action, value_name);
  co_return CallOutcome{answer.error, std::move(answer.failure), std::move(answer.value)};
}

wire::Args mapping_args(std::uint16_t external_port, const asio::ip::udp::endpoint& local,
                        std::uint32_t lease) {
  // UPnP fixes the order of an action's arguments, so keep it. A lease of 0 asks for a permanent
  // mapping.
  return {{"NewRemoteHost", ""},
          {"NewExternalPort", std::to_string(external_port)},
          {"NewProtocol", kProtocol},
          {"NewInternalPort", std::to_string(local.port())},
          {"NewInternalClient", local.address().to_string()},
          {"NewEnabled", "1"},
          {"NewPortMappingDescription", kMappingDescription},
          {"NewLeaseDuration", std::to_string(lease)}};
}

// The host of "http://host:port/path" as an address.
std::optional<asio::ip::address> url_host(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::nullopt;
  url.remove_prefix(scheme + 3);
  std::string_view host;
  // An IPv6 host has colons of its own, so the closing bracket marks its end, not the first colon.
  if (url.starts_with('[')) {
    auto close = url.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = url.substr(1, close - 1);
  } else {
    host = url.substr(0, url.find_first_of(":/"));
  }
  std::error_code ec;
  // Only literal addresses pass; a host name gives nullopt, and discover then fails for want of a
  // local address.
  auto ip = asio::ip::make_address(std::string(host), ec);
  if (ec) return std::nullopt;
  return ip;
}

// any tells the two actions apart: when it is set, the port is read from the gateway's answer;
// otherwise asked is the port that was mapped.
AddResult to_add_result(const std::optional<CallOutcome>& outcome, bool any, std::uint16_t asked) {
  if (!outcome) return {AddResult::Kind::TimedOut, 0, {}};
  if (!outcome->failure.empty()) {
    return {AddResult::Kind::Failed, 0, "Request error. " + outcome->failure};
  }
  if (outcome->code == 0) {
    if (!any) return {AddResult::Kind::Mapped, asked, {}};
    // The port the gateway chose is its word: anything but a port is no mapping.
    const auto port = wire::parse_port(outcome->value);
    if (!port) {
      return {AddResult::Kind::Failed, 0,
              fmt::format("The gateway granted an invalid port (\"{}\").",
                          wire::shown(outcome->value))};
    }
    return {AddResult::Kind::Mapped, *port, {}};
  }
  // A kind of its own, as map_port reacts to it by asking again with lease 0.
  if (outcome->code == kOnlyPermanentLeases) return {AddResult::Kind::PermanentOnly, 0, {}};
  return {AddResult::Kind::Failed, 0,
          any ? add_any_error_text(outcome->code) : add_error_text(outcome->code)};
}

std::chrono::milliseconds renew_period(const IgdGateway& gateway, std::uint32_t lease) {
  // An explicit period replaces half the lease, but the floor holds for both. A lease of 3600
  // gives 1800 s, so the first renewal is due well before it runs out.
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

// Differs from add_error_text where the gateway chooses the port: 716 avoids the wording about
// external port 0 and takes the general form, and 724 says that the port is in use.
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

// Stops the renewal but sends nothing to the gateway: a leased mapping lapses by itself, a
// permanent one stays until remove_mapping.
Mapping::~Mapping() {
  stop_renewal();
}

std::optional<std::string> Mapping::status_text() const {
  if (!status) return std::nullopt;
  // renew_loop writes the text from its own strand, hence the lock. An empty text means that the
  // last renewal worked or none has finished yet.
  std::lock_guard lock(status->mutex);
  return status->text;
}

void Mapping::stop_renewal() {
  if (!renewal_) return;
  // cancel copies the pointer before reset drops it, and a second call, such as the destructor's,
  // then returns at once. The loop may still be finishing when this returns.
  renewal_->cancel(renewal_);
  renewal_.reset();
}

std::optional<asio::ip::address> route_local_ip(const asio::ip::address& target) {
  // Nothing is sent: connecting a UDP socket only makes the kernel pick a route and with it the
  // local address, which getsockname then reads.
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return std::nullopt;
  std::optional<asio::ip::address> result;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0) {
    asio::ip::udp::endpoint to(target, 9);
    int rc;
    do {
      // The socket is IPv4, so this fails for an IPv6 target and the result stays empty.
      rc = ::connect(fd, to.data(), static_cast<socklen_t>(to.size()));
    } while (rc != 0 && errno == EINTR);
    asio::ip::udp::endpoint local;
    socklen_t len = static_cast<socklen_t>(local.capacity());
    if (rc == 0 && ::getsockname(fd, local.data(), &len) == 0) {
      // getsockname writes the raw address, so the endpoint must be told its length before it is
      // read.
      local.resize(len);
      if (!local.address().is_unspecified()) result = local.address();
    }
  }
  ::close(fd);
  return result;
}

asio::awaitable<Result<Discovered>> discover(DiscoverOptions options) {
  const Timings timings = options.timings;
  const auto deadline = Clock::now() + timings.search_limit;
  std::optional<Found> found;
  if (options.location) {
    auto read = read_location(*options.location, deadline);
    // The deadline lets the steps inside stop by themselves with a reason; within cuts off what
    // overruns all the same.
    found = co_await within(std::move(read), timings.search_limit);
  } else {
    auto search = search_gateway(std::move(options), deadline);
    found = co_await within(std::move(search), timings.search_limit);
  }
  if (!found || found->error == kTimedOut) {
    co_return Error::network("UPnP: no gateway found (timed out)");
  }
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
  // Fatal, unlike a missing external address: the gateway needs the local one as
  // NewInternalClient.
  if (!local) co_return Error::network("UPnP: no local address towards the gateway");

  auto ask = call(*gateway, "GetExternalIPAddress", {}, "NewExternalIPAddress");
  auto answer = co_await std::move(ask);
  // gateway is moved only after the answer, since call works on a reference to it.
  Discovered discovered{std::move(gateway), *local, std::nullopt};
  if (answer && answer->failure.empty() && answer->code == 0) {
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
  auto request = call(*gateway, "AddPortMapping", mapping_args(external_port, local, lease));
  auto outcome = co_await std::move(request);
  co_return to_add_result(outcome, false, external_port);
}

asio::awaitable<AddResult> add_mapping_fallback(std::shared_ptr<const IgdGateway> gateway,
                                                asio::ip::udp::endpoint local,
                                                std::uint32_t lease) {
  if (local.port() == 0) {
    co_return AddResult{AddResult::Kind::Failed, 0, "Can not add a mapping for local port 0"};
  }
  // The wanted external port is only a hint; the gateway picks the one it grants.
  auto request = call(*gateway, "AddAnyPortMapping", mapping_args(local.port(), local, lease),
                      "NewReservedPort");
  auto outcome = co_await std::move(request);
  co_return to_add_result(outcome, true, 0);
}

asio::awaitable<Result<Mapping>> map_port(Discovered discovered, std::uint16_t port) {
  auto gateway = discovered.gateway;
  const asio::ip::udp::endpoint local(discovered.local_ip, port);
  std::uint32_t lease = kLease;
  std::uint16_t external = port;

  // For port 27500 the order is AddPortMapping with kLease, the same with lease 0 if only
  // permanent leases are allowed, then AddAnyPortMapping after any failure, a timeout included,
  // and that again with lease 0 if needed. This makes four requests at most.
  auto first = co_await add_mapping(gateway, port, local, lease);
  if (first.kind == AddResult::Kind::PermanentOnly) {
    // Stays 0 for the fallback and the Mapping, so a gateway that refused leases is not asked for
    // one again.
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
        // May differ from port, and it is this port that has to be renewed and removed later.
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
  // A permanent mapping needs no renewal, so renewal stays null and stop_renewal has nothing to
  // do.
  if (lease != 0) {
    auto executor = co_await asio::this_coro::executor;
    renewal = std::make_shared<Renewal>(asio::make_strand(executor));
    // The loop shares ownership of gateway and status but not of the Mapping, so destroying the
    // Mapping can stop it.
    auto task = renew_loop(gateway, external, local, lease, status);
    // The handler keeps the signal alive as long as the task holds its slot.
    auto done = [renewal](std::exception_ptr) {};
    // The completion handler drops the exception with which a cancelled loop ends.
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
  // Has no exit of its own: a failed renewal is recorded and tried again after the same period,
  // until the task is cancelled.
  for (;;) {
    co_await runtime::sleep_for(period);
    auto result = co_await add_mapping(gateway, external_port, local, lease);
    // Stays empty on success, which clears the text of an earlier failure.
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
    // Taken after the round's last co_await and released at the end of the loop body, so the mutex
    // is never held while the coroutine is suspended.
    std::lock_guard lock(status->mutex);
    status->text = std::move(text);
  }
}

asio::awaitable<std::optional<std::string>> remove_mapping(
    std::shared_ptr<const IgdGateway> gateway, std::uint16_t external_port) {
  // These values identify the mapping, so they must match what mapping_args sent when it was
  // added.
  auto request = call(*gateway, "DeletePortMapping",
                      {{"NewRemoteHost", ""},
                       {"NewExternalPort", std::to_string(external_port)},
                       {"NewProtocol", kProtocol}});
  auto outcome = co_await std::move(request);
  // Without an answer the mapping may well still be there: that is a failure too.
  if (!outcome) co_return std::string("UPnP remove mapping: router did not answer");
  if (!outcome->failure.empty()) {
    co_return fmt::format("UPnP remove mapping: Request error. {}", outcome->failure);
  }
  // Any code but 0 is reported as a failure, including 714 for a port that was not mapped.
  if (outcome->code == 0) co_return std::nullopt;
  co_return fmt::format("UPnP remove mapping: {}", remove_error_text(outcome->code));
}

}  // namespace qlm_core::logs::upnp
