/*
 * Runs the UDP side of log reception: start() binds a socket, then spawns a receive task and, if
 * configured, a keep-alive task on one strand. The receive task feeds datagrams to a handler that
 * fills the queue in Shared, and next_batch() drains that queue for the reader. The keep-alive
 * task queries the allowed addresses on a timer and again when the server tables change. Stopping
 * sets a flag and wakes readers first; the tasks are cancelled by shutdown() or the destructor.
 */
#include "core/logs/listener.h"

#include <fmt/format.h>

#include <array>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <random>

#include "core/error.h"
#include "core/logs/handler.h"
#include "core/runtime/timeout.h"

namespace qlm_core::logs::listener {

namespace {

using Socket = asio::ip::udp::socket;
// Keeps a receive error that persists from turning the loop into a busy spin.
constexpr auto kRetryAfterError = std::chrono::milliseconds(10);
// Bounds the work done between two suspensions, so the keep-alive task on the same strand gets its
// turn under constant traffic.
constexpr int kDrainPerWake = 64;
// Room for bursts of many servers while the receive task waits for a thread; the system
// caps it at its own maximum.
constexpr int kReceiveBuffer = 4 << 20;
// The explicit length of 25 keeps the terminating NUL, which is part of the request.
constexpr std::string_view kKeepalive("\xFF\xFF\xFF\xFFTSource Engine Query\0", 25);

// A keyed hash of the wall-clock time, so successive starts draw different ports.
std::uint64_t port_seed() {
  static const std::uint64_t key = [] {
    std::random_device rd;
    return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  }();
  auto x =
      key ^ static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  // The shifts and multiplications spread each input bit over the word, so clock values close
  // together still give distant ports.
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBULL;
  x ^= x >> 31;
  return x;
}

std::error_code bind_socket(Socket& socket, const asio::ip::udp::endpoint& at) {
  std::error_code ec;
  // Opening a socket that is already open fails, so an earlier attempt is closed first. A failed
  // bind closes it again, which leaves it ready for the next port.
  if (socket.is_open()) socket.close(ec);
  socket.open(at.protocol(), ec);
  if (!ec) socket.bind(at, ec);
  if (ec) {
    std::error_code ignored;
    socket.close(ignored);
  }
  return ec;
}

Result<void> bind_listener(Socket& socket, const ListenerConfig& config) {
  // A configured port gets one attempt and no fallback, because the servers send to that port.
  if (config.port != 0) {
    if (auto ec = bind_socket(socket, {config.bind, config.port})) {
      return Error::network(
          fmt::format("cannot listen on UDP port {}: {}", config.port, plain_reason(ec)));
    }
    return Ok{};
  }
  const std::uint64_t seed = port_seed();
  std::string last_error;
  for (std::uint64_t i = 0; i < 32; ++i) {
    // The range 49152-65535 holds 16384 ports, so a remainder of 16383 gives 65535. The multiplier
    // is odd and 16384 is a power of two, so the 32 attempts try 32 different ports, even where
    // the product wraps.
    auto port = static_cast<std::uint16_t>(LogListener::kFirstDynamicPort +
                                           (i * 0x9E3779B97F4A7C15ULL + seed) % 16384);
    auto ec = bind_socket(socket, {config.bind, port});
    if (!ec) return Ok{};
    last_error = plain_reason(ec);
  }
  return Error::network(fmt::format("no free UDP port in {}-{}: {}", LogListener::kFirstDynamicPort,
                                    LogListener::kLastDynamicPort, last_error));
}

asio::awaitable<bool> recv_loop(std::shared_ptr<Socket> socket, std::shared_ptr<Shared> shared,
                                std::uint32_t rate, std::uint32_t burst,
                                MonoClock::duration prune_every) {
  DatagramHandler handler(shared, rate, burst, MonoClock::now(), prune_every);
  // The spare byte lets the handler tell a datagram of exactly the limit from a longer one that
  // was cut.
  std::array<char, DatagramHandler::kMaxDatagram + 1> buffer;
  asio::ip::udp::endpoint sender;
  for (;;) {
    auto [ec, n] = co_await socket->async_receive_from(
        asio::buffer(buffer), sender, asio::experimental::as_tuple(asio::use_awaitable));
    // Tested before ec, because a cancelled receive also reports an error and must end the task
    // instead of being retried.
    if ((co_await asio::this_coro::cancellation_state).cancelled() !=
        asio::cancellation_type::none) {
      co_return false;
    }
    if (ec) {
      co_await runtime::sleep_for(kRetryAfterError);
      continue;
    }
    auto now = MonoClock::now();
    handler.maybe_prune(now);
    handler.handle_datagram(std::string_view(buffer.data(), n), canonical(sender), now);
    // Take what else is already waiting without a round through the event loop.
    for (int more = 0; more < kDrainPerWake; ++more) {
      // Relies on the non-blocking mode set in start(): an empty socket returns an error at once,
      // which ends the drain. In blocking mode this call would hold up the strand.
      n = socket->receive_from(asio::buffer(buffer), sender, 0, ec);
      if (ec) break;
      now = MonoClock::now();
      handler.maybe_prune(now);
      handler.handle_datagram(std::string_view(buffer.data(), n), canonical(sender), now);
    }
  }
}

asio::awaitable<void> tick(asio::steady_timer& timer) {
  co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<bool> keepalive_loop(std::shared_ptr<Socket> socket, std::shared_ptr<Shared> shared,
                                     std::chrono::milliseconds period) {
  using namespace asio::experimental::awaitable_operators;
  // Expires at once, so the first round goes out at start and not one period later.
  asio::steady_timer timer(co_await asio::this_coro::executor, MonoClock::now());
  for (;;) {
    auto woke = co_await (tick(timer) || shared->filter->changed().signalled());
    if (woke.index() == 1) {
      // Consumed before the addresses are read, so a change made during the sends is stored again
      // and causes another round. The timer's expiry stays as it was, so the regular schedule does
      // not shift.
      shared->filter->changed().take();
    } else {
      // A late tick restarts the schedule instead of firing the missed ones.
      const auto now = MonoClock::now();
      const auto next = timer.expiry() + period;
      // With a period of 15 s and an expiry at 0 s, waking at 0.1 s sets the next tick to 15 s,
      // while waking at 40 s sets it to 55 s.
      timer.expires_at(next > now ? next : now + period);
    }
    // Works on a copy of the addresses, so the filter's mutex is not held while a send is
    // suspended. A failed send goes uncounted and the round continues.
    for (const auto& addr : shared->filter->allowed_addrs()) {
      auto [ec, n] = co_await socket->async_send_to(
          asio::buffer(kKeepalive), addr, asio::experimental::as_tuple(asio::use_awaitable));
      if (!ec) shared->keepalives_sent.fetch_add(1, std::memory_order_relaxed);
    }
  }
}

}  // namespace

std::string_view keepalive_request() {
  return kKeepalive;
}

LogListener::LogListener(asio::ip::udp::endpoint local, std::shared_ptr<Shared> shared,
                         std::unique_ptr<runtime::TaskSet<bool>> tasks)
    : local_addr_(local), shared_(std::move(shared)), tasks_(std::move(tasks)) {}

asio::awaitable<Result<std::shared_ptr<LogListener>>> LogListener::start(
    ListenerConfig config, std::shared_ptr<Filter> filter) {
  // With a burst of zero no bucket could ever hold a whole token, so every datagram would be
  // refused.
  if (config.queue == 0 || config.burst == 0) {
    co_return Error::invalid_input("queue and burst must be greater than zero");
  }
  auto executor = co_await asio::this_coro::executor;
  // One strand for both tasks: they share the socket.
  asio::any_io_executor strand = asio::make_strand(executor);
  auto socket = std::make_shared<Socket>(strand);
  if (auto bound = bind_listener(*socket, config); !bound) co_return std::move(bound).error();
  std::error_code ec;
  // A refused buffer size does not stop the start, since ec is overwritten by the calls below.
  socket->set_option(asio::socket_base::receive_buffer_size(kReceiveBuffer), ec);
  socket->non_blocking(true, ec);
  auto local = socket->local_endpoint(ec);
  if (ec) co_return network_error(ec);

  auto shared = std::make_shared<Shared>(std::move(filter), config.queue);
  auto tasks = std::make_unique<runtime::TaskSet<bool>>(strand);
  tasks->spawn(recv_loop(socket, shared, config.rate, config.burst, config.prune_every));
  if (config.keepalive && config.keepalive->count() > 0) {
    tasks->spawn(keepalive_loop(socket, shared, *config.keepalive));
  }
  // The constructor is private, so make_shared cannot be used here.
  co_return std::shared_ptr<LogListener>(new LogListener(local, shared, std::move(tasks)));
}

void LogListener::stop_signals() {
  // The flag is set before the wake-up, so a woken reader finds it and does not wait again.
  shared_->stopped.store(true);
  shared_->notify.notify_waiters();
}

LogListener::~LogListener() {
  stop_signals();
  std::lock_guard lock(tasks_mutex_);
  // A destructor cannot await, so it only requests cancellation; the tasks hold their own
  // references to the socket and Shared.
  if (tasks_) tasks_->cancel();
}

asio::awaitable<std::optional<std::vector<Record>>> LogListener::next_batch(std::size_t max) {
  // The local copy keeps the queue alive if the listener is destroyed while this coroutine waits;
  // nothing below touches the object itself.
  auto shared = shared_;
  for (;;) {
    // The queue is read before the flag, so records left at shutdown are delivered before nullopt.
    auto batch = shared->try_batch(max);
    if (!batch.empty()) co_return std::optional<std::vector<Record>>(std::move(batch));
    if (shared->stopped.load()) co_return std::nullopt;
    co_await shared->notify.wait();
  }
}

void LogListener::close() {
  stop_signals();
  // Stored, so a reader between its check and its wait still wakes.
  shared_->notify.notify_one();
}

asio::awaitable<void> LogListener::shutdown() {
  close();
  std::unique_ptr<runtime::TaskSet<bool>> tasks;
  {
    std::lock_guard lock(tasks_mutex_);
    // Taking the set out under the lock leaves null for the destructor or a second shutdown(),
    // which then returns without waiting. It also avoids holding the mutex across the awaits
    // below.
    tasks.swap(tasks_);
  }
  if (!tasks) co_return;
  tasks->cancel();
  while (co_await tasks->next()) {
  }
}

}  // namespace qlm_core::logs::listener
