#include "core/a2s/client.h"

#include <fmt/format.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

#include "core/error.h"

namespace qlm_core::a2s {

struct SocketReuseAccess {
  static std::optional<asio::ip::udp::socket>& socket(SocketReuse& reuse) { return reuse.socket_; }
  static bool& v6(SocketReuse& reuse) { return reuse.v6_; }
};

namespace {

using asio::ip::udp;
using namespace asio::experimental::awaitable_operators;
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);

// A server that answers every challenge with another one is broken, not slow.
constexpr int kMaxChallenges = 4;

long long as_ms(std::chrono::nanoseconds d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

using SystemClock = std::chrono::system_clock;

// The kernel stamps each datagram as it arrives: the ping ends there, not when a thread of
// ours gets round to reading it.
#ifdef SO_TIMESTAMPNS
constexpr int kStampOption = SO_TIMESTAMPNS;
constexpr int kStampType = SCM_TIMESTAMPNS;
using KernelStamp = timespec;
SystemClock::time_point stamp_time(const timespec& t) {
  return SystemClock::time_point(std::chrono::duration_cast<SystemClock::duration>(
      std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec)));
}
#else
constexpr int kStampOption = SO_TIMESTAMP;
constexpr int kStampType = SCM_TIMESTAMP;
using KernelStamp = timeval;
SystemClock::time_point stamp_time(const timeval& t) {
  return SystemClock::time_point(std::chrono::duration_cast<SystemClock::duration>(
      std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec)));
}
#endif

void stamp_arrivals(udp::socket& socket) {
  const int on = 1;
  ::setsockopt(socket.native_handle(), SOL_SOCKET, kStampOption, &on, sizeof on);
}

// Reads one waiting datagram without blocking; `at` is its arrival stamp, or now when the
// kernel gave none.
std::size_t read_datagram(udp::socket& socket, std::uint8_t* data, std::size_t size,
                          SystemClock::time_point& at, std::error_code& ec) {
  iovec part{data, size};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(KernelStamp))];
  msghdr msg{};
  msg.msg_iov = &part;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n = 0;
  do {
    n = ::recvmsg(socket.native_handle(), &msg, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    ec = (errno == EAGAIN || errno == EWOULDBLOCK) ? std::error_code(asio::error::would_block)
                                                   : std::error_code(errno, std::system_category());
    return 0;
  }
  ec.clear();
  at = SystemClock::now();
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != kStampType) continue;
    KernelStamp stamp{};
    std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
    // A stamp from before the clock was set back is no measure of this exchange.
    if (const auto kernel = stamp_time(stamp); kernel <= at) at = kernel;
    break;
  }
  return static_cast<std::size_t>(n);
}

asio::awaitable<bool> cancelled() {
  auto state = co_await asio::this_coro::cancellation_state;
  co_return state.cancelled() != asio::cancellation_type::none;
}

class Session {
 public:
  Session(udp::socket socket, Engine dialect, TimeoutSettings timeouts)
      : socket_(std::move(socket)),
        timer_(socket_.get_executor()),
        layout_(dialect == Engine::GoldSrc ? SplitLayout::GoldSrc : SplitLayout::Source),
        timeouts_(timeouts),
        watch_(std::make_shared<Watch>()) {
    // Sends and reads are tried at once and only wait when the socket is not ready. A kept
    // socket is non-blocking already.
    std::error_code ignored;
    if (!socket_.non_blocking()) socket_.non_blocking(true, ignored);
    watch_->socket = &socket_;
  }
  ~Session() { watch_->socket = nullptr; }

  // The instant before the session's first request went to the kernel, and the arrival
  // stamp of the datagram that completed the last message returned.
  SystemClock::time_point first_sent() const { return first_sent_.value_or(SystemClock::now()); }
  SystemClock::time_point last_arrival() const { return last_arrival_; }

  // The socket, for the next query; the session is done with it.
  udp::socket release() {
    watch_->socket = nullptr;
    ++watch_->armed;
    return std::move(socket_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // One request with its challenge exchange and retries; `wanted` is the reply kind that
  // answers it, replies of other known kinds are late answers to earlier requests.
  template <typename T>
  asio::awaitable<Result<T, ClientError>> request(
      ReplyKind wanted, std::optional<std::uint32_t> challenge,
      std::function<Bytes(std::optional<std::uint32_t>)> build,
      std::function<ParseResult<Reply<T>>(ByteSpan)> parse) {
    SplitAssembler assembler(layout_);
    int challenges = 0;
    ClientError last = ClientError::make(
        ErrorKind::PacketReceive, fmt::format("no reply within {} ms after {} attempts",
                                              as_ms(timeouts_.read()), timeouts_.retries() + 1));
    for (std::size_t attempt = 0; attempt <= timeouts_.retries(); ++attempt) {
      auto send_op = send(build(challenge));
      auto sent = co_await std::move(send_op);
      if (!sent) co_return std::move(sent).error();
      auto deadline = std::chrono::steady_clock::now() + timeouts_.read();
      // Right after a send there is nothing to read yet: watching the socket comes first
      // (the watch sees a datagram that is already there).
      bool sent_now = true;
      bool retry = false;
      while (!retry) {
        auto received = co_await receive(assembler, deadline, std::exchange(sent_now, false));
        if (!received) {
          if (received.error().kind != ErrorKind::PacketReceive)
            co_return std::move(received).error();
          last = std::move(received).error();
          retry = true;
          continue;
        }
        if (!*received) {  // the attempt's time is up
          retry = true;
          continue;
        }
        const Bytes& message = **received;
        const ReplyKind kind = reply_kind(message);
        if (kind != ReplyKind::Unknown && kind != ReplyKind::Challenge && kind != wanted) continue;
        auto parsed = parse(message);
        if (!parsed) co_return std::move(parsed).error();
        if (auto* c = std::get_if<Challenge>(&*parsed)) {
          if (++challenges > kMaxChallenges) {
            co_return ClientError::make(ErrorKind::PacketBad,
                                        "server answers every challenge with a new one");
          }
          challenge = c->value;
          auto resend_op = send(build(challenge));
          auto resent = co_await std::move(resend_op);
          if (!resent) co_return std::move(resent).error();
          deadline = std::chrono::steady_clock::now() + timeouts_.read();
          sent_now = true;
          continue;
        }
        co_return std::move(std::get<T>(*parsed));
      }
      if (co_await cancelled()) break;
    }
    co_return last;
  }

 private:
  asio::awaitable<Result<void, ClientError>> send(Bytes datagram) {
    if (!first_sent_) first_sent_ = SystemClock::now();
    {
      // A datagram socket almost always takes the datagram at once.
      std::error_code ec;
      const std::size_t n = socket_.send(asio::buffer(datagram), 0, ec);
      if (ec != asio::error::would_block && ec != asio::error::try_again) {
        if (ec) co_return ClientError::make(ErrorKind::PacketSend, plain_reason(ec));
        if (n != datagram.size()) co_return ClientError::make(ErrorKind::PacketSend, "short send");
        co_return Ok{};
      }
    }
    timer_.expires_after(timeouts_.write());
    auto op = socket_.async_send(asio::buffer(datagram), kTuple);
    auto wait = timer_.async_wait(kTuple);
    auto race = std::move(op) || std::move(wait);
    auto result = co_await std::move(race);
    if (result.index() == 1) {
      co_return ClientError::make(ErrorKind::PacketSend,
                                  fmt::format("send took over {} ms", as_ms(timeouts_.write())));
    }
    auto [ec, n] = std::get<0>(result);
    if (ec) co_return ClientError::make(ErrorKind::PacketSend, plain_reason(ec));
    if (n != datagram.size()) co_return ClientError::make(ErrorKind::PacketSend, "short send");
    co_return Ok{};
  }

  // The next whole message, nullopt when the deadline passes first. A datagram already
  // waiting is read straight away; otherwise the socket is watched for the next one, and a
  // timer at the deadline ends the watch. `watch_first` skips the first read, which could
  // only find the socket empty.
  asio::awaitable<ParseResult<std::optional<Bytes>>> receive(
      SplitAssembler& assembler, std::chrono::steady_clock::time_point deadline, bool watch_first) {
    if (watch_first) {
      auto waited = co_await wait_readable(deadline);
      if (co_await cancelled()) {
        co_return ClientError::make(ErrorKind::PacketReceive, "query cancelled");
      }
      if (!waited) co_return std::optional<Bytes>();
      if (*waited) co_return ClientError::make(ErrorKind::PacketReceive, waited->message());
    }
    for (;;) {
      // A datagram is read and handed to the assembler (which copies what it keeps) without
      // suspending, so one buffer per thread serves every session.
      thread_local std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kBufferSize]);
      std::error_code ec;
      SystemClock::time_point arrived;
      const std::size_t n = read_datagram(socket_, buffer.get(), kBufferSize, arrived, ec);
      if (ec == asio::error::would_block || ec == asio::error::try_again) {
        if (std::chrono::steady_clock::now() >= deadline) co_return std::optional<Bytes>();
        auto waited = co_await wait_readable(deadline);
        if (co_await cancelled()) {
          co_return ClientError::make(ErrorKind::PacketReceive, "query cancelled");
        }
        if (!waited) co_return std::optional<Bytes>();
        if (*waited) co_return ClientError::make(ErrorKind::PacketReceive, waited->message());
        continue;
      }
      if (ec) co_return ClientError::make(ErrorKind::PacketReceive, plain_reason(ec));
      auto fed = assembler.feed(ByteSpan(buffer.get(), n));
      if (!fed) co_return std::move(fed).error();
      if (*fed) {
        last_arrival_ = arrived;
        co_return std::move(*fed);
      }
    }
  }

  // Waits until the socket can be read: no error when it can, the socket's error when the
  // watch failed, nullopt when the deadline came first. The timer and the watch complete
  // on the same strand; a timer that fires after the watch has ended cancels nothing.
  asio::awaitable<std::optional<std::error_code>> wait_readable(
      std::chrono::steady_clock::time_point deadline) {
    const std::uint64_t armed = ++watch_->armed;
    watch_->expired = false;
    timer_.expires_at(deadline);
    timer_.async_wait([watch = watch_, armed](std::error_code ec) {
      if (ec || watch->armed != armed || !watch->socket) return;
      watch->expired = true;
      std::error_code ignored;
      watch->socket->cancel(ignored);
    });
    auto [ec] = co_await socket_.async_wait(udp::socket::wait_read, kTuple);
    ++watch_->armed;
    timer_.cancel();
    if (!ec) co_return std::error_code{};
    if (watch_->expired) co_return std::nullopt;
    co_return ec;
  }

  static constexpr std::size_t kBufferSize = SplitLimits{}.max_datagram + 1;

  // What the deadline timer may touch: it can run after the session is gone.
  struct Watch {
    udp::socket* socket = nullptr;
    std::uint64_t armed = 0;
    bool expired = false;
  };

  udp::socket socket_;
  asio::steady_timer timer_;
  SplitLayout layout_;
  TimeoutSettings timeouts_;
  std::shared_ptr<Watch> watch_;
  std::optional<SystemClock::time_point> first_sent_;
  SystemClock::time_point last_arrival_;
};

bool on_io_strand(const asio::any_io_executor& executor) {
  using Plain = asio::strand<asio::io_context::executor_type>;
  using Tracked = asio::strand<
      std::decay_t<decltype(asio::prefer(std::declval<asio::io_context::executor_type>(),
                                         asio::execution::outstanding_work.tracked))>>;
  return executor.target<Plain>() != nullptr || executor.target<Tracked>() != nullptr;
}

template <typename T>
bool keep_going(const Result<T, ClientError>& r, Gather g) {
  return r.ok() || g == Gather::Try;
}

// Reads away what is queued on a kept socket: late replies of the previous server and an
// error it left (a refused port). Bounded, so a flood cannot hold the query here.
void drain(udp::socket& socket) {
  for (int i = 0; i < 256; ++i) {
    std::uint8_t sink[1];
    std::error_code ec;
    socket.receive(asio::buffer(sink), 0, ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) return;
  }
}

// The kept socket connected to `target` when it can serve it, else nullopt (a kept socket
// that cannot is closed).
std::optional<udp::socket> reuse_socket(SocketReuse& reuse, const udp::endpoint& target,
                                        const asio::any_io_executor& executor) {
  auto& kept = SocketReuseAccess::socket(reuse);
  if (!kept) return std::nullopt;
  udp::socket socket = std::move(*kept);
  kept.reset();
  // Its watch and deadline complete on the executor it was opened with.
  if (socket.get_executor() != executor || !socket.is_open() ||
      SocketReuseAccess::v6(reuse) != target.address().is_v6()) {
    return std::nullopt;
  }
  // Disconnected first: a connected socket keeps its source address and port, which may not
  // be the ones the route to the new target takes.
  sockaddr unspec{};
  unspec.sa_family = AF_UNSPEC;
  if (::connect(socket.native_handle(), &unspec, sizeof unspec) != 0) return std::nullopt;
  std::error_code ec;
  socket.connect(target, ec);
  if (ec) return std::nullopt;
  drain(socket);
  return socket;
}

// A socket connected to the target: the kept one when it can serve, else a new one.
Result<udp::socket, ClientError> connected_socket(const udp::endpoint& target,
                                                  const asio::any_io_executor& executor,
                                                  SocketReuse& reuse) {
  if (auto kept = reuse_socket(reuse, target, executor)) return std::move(*kept);
  udp::socket socket(executor);
  std::error_code ec;
  const udp::endpoint local(target.address().is_v6() ? udp::endpoint(udp::v6(), 0)
                                                     : udp::endpoint(udp::v4(), 0));
  socket.open(local.protocol(), ec);
  if (!ec) socket.bind(local, ec);
  if (ec) return ClientError::make(ErrorKind::SocketBind, plain_reason(ec));
  stamp_arrivals(socket);
  socket.connect(target, ec);
  if (ec) return ClientError::make(ErrorKind::SocketConnect, plain_reason(ec));
  return socket;
}

asio::awaitable<Result<QueryAnswer, ClientError>> exchange(Session& session, Gather players,
                                                           Gather rules);

asio::awaitable<Result<QueryAnswer, ClientError>> run_query(udp::endpoint target, Engine dialect,
                                                            Gather players, Gather rules,
                                                            TimeoutSettings timeouts,
                                                            SocketReuse& reuse) {
  auto executor = co_await asio::this_coro::executor;
  auto socket = connected_socket(target, executor, reuse);
  if (!socket) co_return std::move(socket).error();
  Session session(std::move(*socket), dialect, timeouts);
  auto result = co_await exchange(session, players, rules);
  // Cancelled, the exchange does not come back here and the session closes the socket.
  SocketReuseAccess::socket(reuse).emplace(session.release());
  SocketReuseAccess::v6(reuse) = target.address().is_v6();
  co_return result;
}

asio::awaitable<Result<QueryAnswer, ClientError>> exchange(Session& session, Gather players,
                                                           Gather rules) {
  QueryAnswer answer;
  {
    auto op =
        session.request<InfoReply>(ReplyKind::Info, std::nullopt, info_request, parse_info_reply);
    auto info = co_await std::move(op);
    if (!info) co_return std::move(info).error();
    answer.info = std::move(*info);
    answer.info_stamps = {session.first_sent(), session.last_arrival()};
  }
  auto numbered = [](Bytes (*fn)(std::uint32_t)) {
    return std::function<Bytes(std::optional<std::uint32_t>)>(
        [fn](std::optional<std::uint32_t> c) { return fn(c.value_or(kNoChallenge)); });
  };
  if (players != Gather::Skip) {
    auto build = numbered(player_request);
    auto op = session.request<std::vector<RawPlayer>>(ReplyKind::Players, kNoChallenge,
                                                      std::move(build), parse_player_reply);
    auto list = co_await std::move(op);
    if (!keep_going(list, players)) co_return std::move(list).error();
    if (list) answer.players = std::move(*list);
  }
  if (rules != Gather::Skip) {
    auto build = numbered(rules_request);
    auto op = session.request<RuleList>(ReplyKind::Rules, kNoChallenge, std::move(build),
                                        parse_rules_reply);
    auto list = co_await std::move(op);
    if (!keep_going(list, rules)) co_return std::move(list).error();
    if (list) answer.rules = std::move(*list);
  }
  co_return answer;
}

}  // namespace

Result<TimeoutSettings, ClientError> TimeoutSettings::make(Duration read, Duration write,
                                                           std::optional<Duration> connect,
                                                           std::size_t retries) {
  if (read <= Duration::zero()) {
    return ClientError::make(ErrorKind::InvalidTimeout, "read time-out must be above zero");
  }
  if (write <= Duration::zero()) {
    return ClientError::make(ErrorKind::InvalidTimeout, "write time-out must be above zero");
  }
  if (connect && *connect <= Duration::zero()) {
    return ClientError::make(ErrorKind::InvalidTimeout, "connect time-out must be above zero");
  }
  return TimeoutSettings(read, write, connect, retries);
}

asio::awaitable<Result<QueryAnswer, ClientError>> query(udp::endpoint target, Engine dialect,
                                                        Gather players, Gather rules,
                                                        TimeoutSettings timeouts) {
  SocketReuse own;
  co_return co_await query(target, dialect, players, rules, timeouts, own);
}

asio::awaitable<Result<QueryAnswer, ClientError>> query(udp::endpoint target, Engine dialect,
                                                        Gather players, Gather rules,
                                                        TimeoutSettings timeouts,
                                                        SocketReuse& reuse) {
  // The socket and its timer race each other; a strand keeps their handlers apart on a
  // multi-threaded runtime. A caller already on a strand of its own is not moved again.
  auto executor = co_await asio::this_coro::executor;
  if (on_io_strand(executor)) {
    co_return co_await run_query(target, dialect, players, rules, timeouts, reuse);
  }
  auto strand = asio::make_strand(executor);
  auto op = run_query(target, dialect, players, rules, timeouts, reuse);
  co_return co_await asio::co_spawn(strand, std::move(op), asio::use_awaitable);
}

}  // namespace qlm_core::a2s
