#include "fakes/a2s_server.h"

#include <sched.h>
#include <sys/socket.h>
#include <asio/bind_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <set>
#include <thread>

namespace fakes {

namespace {

using a2s_wire::Bytes;
using asio::ip::udp;

constexpr std::size_t kMaxRecorded = 10000;
constexpr std::size_t kBufferSize = 65536;
constexpr std::chrono::microseconds kWakeEarly{1000};
// A real-time thread wakes on time, and while it holds a core to the moment no ordinary
// thread runs there: at a thousand replies a second a long hold takes the client's cores.
constexpr std::chrono::microseconds kWakeEarlyRealtime{250};
constexpr char kInfoPayload[] = "Source Engine Query";

// A datagram's arrival on the steady clock, from the kernel's stamp in its control message.
// The handler runs later by however long the thread took to wake, which would otherwise be
// added to every delay. Falls back to now without a stamp. `wall` gets the stamp itself.
std::chrono::steady_clock::time_point arrival(const msghdr& msg,
                                              std::chrono::system_clock::time_point& wall) {
  // The wall clock first: a pause between the two reads then makes the arrival later, never
  // earlier, so a delay counted from it is never cut short.
  const auto wall_now = std::chrono::system_clock::now();
  const auto now = std::chrono::steady_clock::now();
  wall = wall_now;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(const_cast<msghdr*>(&msg), c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
    timespec stamp{};
    std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
    const auto at = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec)));
    const auto age = std::chrono::duration_cast<std::chrono::steady_clock::duration>(wall_now - at);
    if (age < std::chrono::steady_clock::duration::zero() || age > std::chrono::seconds(1))
      return now;
    wall = at;
    return now - age;
  }
  return now;
}

bool realtime_thread() {
  thread_local const bool realtime = sched_getscheduler(0) == SCHED_FIFO;
  return realtime;
}

std::uint32_t read_u32(const Bytes& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}

}  // namespace

struct A2sServer::Impl : std::enable_shared_from_this<A2sServer::Impl> {
  explicit Impl(asio::io_context& context)
      : io(context), strand(asio::make_strand(context)), socket(strand) {}

  asio::io_context& io;

  asio::strand<asio::io_context::executor_type> strand;
  udp::socket socket;
  bool bound = false;
  std::string bind_error;
  udp::endpoint local;

  mutable std::mutex mutex;
  std::shared_ptr<const A2sServerConfig> config;
  std::deque<Bytes> received;
  std::deque<A2sReplyTiming> timings;
  std::size_t requests = 0;
  std::size_t dropped = 0;
  std::size_t in_flight = 0;
  std::size_t max_in_flight = 0;

  // Strand-only state.
  // Not zeroed: a farm of thousands would write every page of every buffer for nothing.
  std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kBufferSize]};
  udp::endpoint from;
  std::chrono::steady_clock::time_point received_at;
  std::chrono::system_clock::time_point received_wall;
  std::uint32_t next_split_id = 1;
  std::set<std::shared_ptr<asio::steady_timer>> timers;
  bool closed = false;

  void bind(const std::string& address) {
    std::error_code ec;
    auto ip = asio::ip::make_address(address, ec);
    if (!ec) socket.open(ip.is_v6() ? udp::v6() : udp::v4(), ec);
    if (!ec) socket.bind(udp::endpoint(ip, 0), ec);
    if (!ec) {
      // Arrival stamps for every datagram, read back after each receive.
      const int on = 1;
      ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    }
    if (!ec) local = socket.local_endpoint(ec);
    if (ec) {
      bind_error = address + ": " + ec.message();
      std::error_code ignored;
      socket.close(ignored);
      return;
    }
    bound = true;
  }

  void start() {
    if (!bound) return;
    asio::post(strand, [self = shared_from_this()] { self->receive(); });
  }

  // Resolves once no handler will call a responder again.
  std::future<void> close() {
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    asio::post(strand, [self = shared_from_this(), done] {
      self->closed = true;
      std::error_code ignored;
      self->socket.close(ignored);
      for (auto& t : self->timers) t->cancel();
      self->timers.clear();
      done->set_value();
    });
    return future;
  }

  // Waits for the socket to be readable, then reads every datagram waiting: recvmsg, as the
  // arrival stamp comes in a control message (with SO_TIMESTAMPNS the stamp ioctl has none).
  void receive() {
    if (closed) return;
    socket.async_wait(udp::socket::wait_read,
                      asio::bind_executor(strand, [self = shared_from_this()](std::error_code ec) {
                        if (self->closed || ec == asio::error::operation_aborted) return;
                        if (!ec) self->read_waiting();
                        self->receive();
                      }));
  }

  void read_waiting() {
    for (;;) {
      sockaddr_storage peer{};
      iovec data{buffer.get(), kBufferSize};
      alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
      msghdr msg{};
      msg.msg_name = &peer;
      msg.msg_namelen = sizeof peer;
      msg.msg_iov = &data;
      msg.msg_iovlen = 1;
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
      const ssize_t n = ::recvmsg(socket.native_handle(), &msg, MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;  // drained (or a queued error, which the next read clears)
      }
      if (msg.msg_namelen > sizeof peer) continue;
      received_at = arrival(msg, received_wall);
      std::memcpy(from.data(), &peer, msg.msg_namelen);
      from.resize(msg.msg_namelen);
      handle(Bytes(buffer.get(), buffer.get() + n), from);
      if (closed) return;
    }
  }

  std::uint32_t challenge_for(const udp::endpoint& peer) const {
    return 0x5EED0000u ^ (static_cast<std::uint32_t>(peer.port()) * 2654435761u);
  }

  std::vector<Bytes> datagrams(const A2sServerConfig& cfg, const Bytes& message) {
    if (message.size() <= cfg.split_size) return {message};
    const std::uint32_t id = next_split_id++;
    if (cfg.engine == qlm_core::a2s::Engine::GoldSrc) {
      return a2s_wire::split_goldsrc(message, id, cfg.split_size);
    }
    return a2s_wire::split_source(message, id, cfg.split_size, cfg.compress);
  }

  std::vector<Bytes> shaped(const A2sServerConfig& cfg, A2sReply mode, Bytes message) {
    switch (mode) {
      case A2sReply::Garbage: {
        const char text[] = "\x13\x37 this is not a query reply";
        return {Bytes(text, text + sizeof(text) - 1)};
      }
      case A2sReply::Truncated:
        message.resize(message.size() / 2);
        return datagrams(cfg, message);
      default:
        return datagrams(cfg, message);
    }
  }

  // The reply to one request; empty when the fake stays silent.
  std::vector<Bytes> reply(const A2sServerConfig& cfg, const Bytes& req,
                           const udp::endpoint& peer) {
    if (cfg.responder) return cfg.responder(req);
    if (req.size() < 5 || read_u32(req, 0) != 0xFFFFFFFFu) return {};
    const std::uint32_t expected = challenge_for(peer);
    const std::uint8_t header = req[4];
    if (header == 'T') {
      const std::size_t body = 5 + sizeof(kInfoPayload);
      if (req.size() < body ||
          std::memcmp(req.data() + 5, kInfoPayload, sizeof(kInfoPayload)) != 0) {
        return {};
      }
      if (cfg.info_reply == A2sReply::Silent) return {};
      if (cfg.challenge && (req.size() < body + 4 || read_u32(req, body) != expected)) {
        return {a2s_wire::challenge(expected)};
      }
      Bytes message =
          cfg.old_goldsrc_info ? a2s_wire::goldsrc_info(cfg.info) : a2s_wire::source_info(cfg.info);
      return shaped(cfg, cfg.info_reply, std::move(message));
    }
    if (header != 'U' && header != 'V') return {};
    if (req.size() < 9) return {};
    const A2sReply mode = header == 'U' ? cfg.players_reply : cfg.rules_reply;
    if (mode == A2sReply::Silent) return {};
    if (cfg.challenge && read_u32(req, 5) != expected) return {a2s_wire::challenge(expected)};
    Bytes message = header == 'U' ? a2s_wire::players(cfg.players) : a2s_wire::rules(cfg.rules);
    return shaped(cfg, mode, std::move(message));
  }

  void handle(Bytes req, udp::endpoint peer) {
    std::shared_ptr<const A2sServerConfig> cfg;
    {
      std::lock_guard lock(mutex);
      ++requests;
      received.push_back(req);
      if (received.size() > kMaxRecorded) received.pop_front();
      cfg = config;
      if (dropped < cfg->drop_first) {
        ++dropped;
        return;
      }
    }
    auto out = std::make_shared<std::vector<Bytes>>(reply(*cfg, req, peer));
    if (out->empty()) return;
    {
      std::lock_guard lock(mutex);
      max_in_flight = std::max(max_in_flight, ++in_flight);
    }
    const auto arrived = received_wall;
    if (cfg->delay.count() <= 0) {
      send(out, peer, arrived);
      return;
    }
    // Woken a little early and then held to the exact moment: a timer wake-up alone comes
    // late by a scheduler's latency, which would add to every delay.
    const auto due = received_at + cfg->delay;
    const auto early = realtime_thread() ? kWakeEarlyRealtime : kWakeEarly;
    auto timer = std::make_shared<asio::steady_timer>(strand, due - early);
    timers.insert(timer);
    timer->async_wait(asio::bind_executor(
        strand, [self = shared_from_this(), timer, out, peer, due, arrived](std::error_code ec) {
          if (!ec) {
            while (std::chrono::steady_clock::now() < due) std::this_thread::yield();
          }
          self->timers.erase(timer);
          if (ec || self->closed) {
            std::lock_guard lock(self->mutex);
            --self->in_flight;
            return;
          }
          self->send(out, peer, arrived);
        }));
  }

  void send(const std::shared_ptr<std::vector<Bytes>>& out, const udp::endpoint& peer,
            std::chrono::system_clock::time_point arrived) {
    {
      std::lock_guard lock(mutex);
      --in_flight;
      timings.push_back({arrived, std::chrono::system_clock::now()});
      if (timings.size() > kMaxRecorded) timings.pop_front();
    }
    for (const auto& d : *out) {
      socket.async_send_to(asio::buffer(d), peer,
                           asio::bind_executor(strand, [out](std::error_code, std::size_t) {}));
    }
  }
};

A2sServer::A2sServer(A2sServerConfig config, std::string bind_address)
    : own_io_(std::make_unique<asio::io_context>()), impl_(std::make_shared<Impl>(*own_io_)) {
  impl_->config = std::make_shared<const A2sServerConfig>(std::move(config));
  impl_->bind(bind_address);
  impl_->start();
  thread_ = std::thread([io = own_io_.get()] { io->run(); });
}

A2sServer::A2sServer(asio::io_context& shared, A2sServerConfig config, std::string bind_address)
    : impl_(std::make_shared<Impl>(shared)) {
  impl_->config = std::make_shared<const A2sServerConfig>(std::move(config));
  impl_->bind(bind_address);
  impl_->start();
}

A2sServer::~A2sServer() {
  if (!impl_->bound) return;
  auto closed = impl_->close();
  if (thread_.joinable()) {
    // The own loop runs out of work once the socket and timers are closed.
    thread_.join();
  } else if (!impl_->io.stopped()) {
    // On a shared context wait, so a responder's captures may die with this object; the
    // bound keeps a context nobody runs from hanging us.
    closed.wait_for(std::chrono::seconds(2));
  }
}

bool A2sServer::ok() const {
  return impl_->bound;
}
std::string A2sServer::bind_error() const {
  return impl_->bind_error;
}
std::uint16_t A2sServer::port() const {
  return impl_->local.port();
}
asio::ip::udp::endpoint A2sServer::endpoint() const {
  return impl_->local;
}

std::string A2sServer::address() const {
  const auto& ep = impl_->local;
  if (ep.address().is_v6())
    return "[" + ep.address().to_string() + "]:" + std::to_string(ep.port());
  return ep.address().to_string() + ":" + std::to_string(ep.port());
}

A2sServerConfig A2sServer::config() const {
  std::lock_guard lock(impl_->mutex);
  return *impl_->config;
}

void A2sServer::set_config(A2sServerConfig config) {
  auto next = std::make_shared<const A2sServerConfig>(std::move(config));
  std::lock_guard lock(impl_->mutex);
  impl_->config = std::move(next);
  impl_->dropped = 0;
}

std::vector<a2s_wire::Bytes> A2sServer::received() const {
  std::lock_guard lock(impl_->mutex);
  return {impl_->received.begin(), impl_->received.end()};
}

std::vector<A2sReplyTiming> A2sServer::reply_timings() const {
  std::lock_guard lock(impl_->mutex);
  return {impl_->timings.begin(), impl_->timings.end()};
}

std::size_t A2sServer::request_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::size_t A2sServer::in_flight() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->in_flight;
}

std::size_t A2sServer::max_in_flight() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->max_in_flight;
}

void A2sServer::reset_counts() {
  std::lock_guard lock(impl_->mutex);
  impl_->received.clear();
  impl_->timings.clear();
  impl_->requests = 0;
  impl_->max_in_flight = impl_->in_flight;
}

}  // namespace fakes
