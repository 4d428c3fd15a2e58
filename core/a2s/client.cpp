#include "core/a2s/client.h"

#include <fmt/format.h>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <functional>

namespace qlm_core::a2s {

namespace {

using asio::ip::udp;
using namespace asio::experimental::awaitable_operators;
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);

// A server that answers every challenge with another one is broken, not slow.
constexpr int kMaxChallenges = 4;

long long as_ms(std::chrono::nanoseconds d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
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
        buffer_(SplitLimits{}.max_datagram + 1) {}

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
      bool retry = false;
      while (!retry) {
        auto received = co_await receive(assembler, deadline);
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
    if (ec) co_return ClientError::make(ErrorKind::PacketSend, ec.message());
    if (n != datagram.size()) co_return ClientError::make(ErrorKind::PacketSend, "short send");
    co_return Ok{};
  }

  // The next whole message, nullopt when the deadline passes first.
  asio::awaitable<ParseResult<std::optional<Bytes>>> receive(
      SplitAssembler& assembler, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      timer_.expires_at(deadline);
      auto op = socket_.async_receive(asio::buffer(buffer_), kTuple);
      auto wait = timer_.async_wait(kTuple);
      auto race = std::move(op) || std::move(wait);
      auto result = co_await std::move(race);
      if (co_await cancelled()) {
        co_return ClientError::make(ErrorKind::PacketReceive, "query cancelled");
      }
      if (result.index() == 1) co_return std::optional<Bytes>();
      auto [ec, n] = std::get<0>(result);
      if (ec) co_return ClientError::make(ErrorKind::PacketReceive, ec.message());
      auto fed = assembler.feed(ByteSpan(buffer_.data(), n));
      if (!fed) co_return std::move(fed).error();
      if (*fed) co_return std::move(*fed);
    }
  }

  udp::socket socket_;
  asio::steady_timer timer_;
  SplitLayout layout_;
  TimeoutSettings timeouts_;
  Bytes buffer_;
};

template <typename T>
bool keep_going(const Result<T, ClientError>& r, Gather g) {
  return r.ok() || g == Gather::Try;
}

asio::awaitable<Result<QueryAnswer, ClientError>> run_query(udp::endpoint target, Engine dialect,
                                                            Gather players, Gather rules,
                                                            TimeoutSettings timeouts) {
  auto executor = co_await asio::this_coro::executor;
  udp::socket socket(executor);
  std::error_code ec;
  const udp::endpoint local(target.address().is_v6() ? udp::endpoint(udp::v6(), 0)
                                                     : udp::endpoint(udp::v4(), 0));
  socket.open(local.protocol(), ec);
  if (!ec) socket.bind(local, ec);
  if (ec) co_return ClientError::make(ErrorKind::SocketBind, ec.message());
  socket.connect(target, ec);
  if (ec) co_return ClientError::make(ErrorKind::SocketConnect, ec.message());

  Session session(std::move(socket), dialect, timeouts);
  QueryAnswer answer;
  {
    auto op =
        session.request<InfoReply>(ReplyKind::Info, std::nullopt, info_request, parse_info_reply);
    auto info = co_await std::move(op);
    if (!info) co_return std::move(info).error();
    answer.info = std::move(*info);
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
  // The socket and its timer race each other; a strand keeps their handlers apart on a
  // multi-threaded runtime.
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto op = run_query(target, dialect, players, rules, timeouts);
  co_return co_await asio::co_spawn(strand, std::move(op), asio::use_awaitable);
}

}  // namespace qlm_core::a2s
