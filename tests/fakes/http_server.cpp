/*
 * Runs an asio loop on one thread, where coroutines accept connections, read one request head each
 * and write a scripted reply. The reply comes from the handler if it gives one, else from the path
 * table, else it is a 404. Routes, handler and recorded requests are shared with the test's
 * threads under a mutex, while the set of held sockets belongs to the loop thread and is reached
 * from outside by posting work to it. After its reply a connection is kept until the peer leaves,
 * close_held() closes it or the server stops.
 */
#include "fakes/http_server.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/read_until.hpp>
#include <asio/steady_timer.hpp>
#include <asio/streambuf.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace fakes {

namespace {

using asio::ip::tcp;
// Awaited operations return their error code as the first tuple element instead of throwing, so a
// vanished peer is an ordinary branch.
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Splits the request line at its first two spaces, then reads headers: "GET /a?b=1 HTTP/1.1" gives
// "GET" and "/a?b=1". A first line without a space leaves both fields empty.
HttpRequest parse_head(const std::string& head) {
  HttpRequest req;
  std::size_t pos = head.find("\r\n");
  std::string_view first(head.data(), pos == std::string::npos ? head.size() : pos);
  auto sp1 = first.find(' ');
  auto sp2 = first.find(' ', sp1 + 1);
  if (sp1 != std::string_view::npos) {
    req.method = std::string(first.substr(0, sp1));
    // With no second space the computed count exceeds what is left, and substr clamps it, so the
    // target is the rest of the line.
    req.target = std::string(first.substr(sp1 + 1, sp2 - sp1 - 1));
  }
  while (pos != std::string::npos) {
    std::size_t start = pos + 2;
    pos = head.find("\r\n", start);
    std::string_view line(head.data() + start,
                          (pos == std::string::npos ? head.size() : pos) - start);
    auto colon = line.find(':');
    // The blank line that ends the head lands here too, as do lines without a colon.
    if (line.empty() || colon == std::string_view::npos) continue;
    auto value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    req.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return req;
}

}  // namespace

std::string HttpRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    // With repeated headers the first one sent wins.
    if (iequals(k, name)) return v;
  }
  return {};
}

HttpReply HttpReply::json(std::string body, int status) {
  HttpReply r;
  r.status = status;
  r.headers.emplace_back("Content-Type", "application/json");
  r.body = std::move(body);
  return r;
}

HttpReply HttpReply::redirect(std::string location, int status) {
  HttpReply r;
  r.status = status;
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

HttpReply HttpReply::stall() {
  HttpReply r;
  r.stall_before = true;
  return r;
}

struct HttpServer::Impl {
  asio::io_context io;
  // Port 0 lets the system choose. The socket is listening once this is built, so a client that
  // connects before the loop runs waits in the queue.
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)};
  std::thread thread;
  mutable std::mutex mutex;
  std::map<std::string, HttpReply> routes;
  std::function<std::optional<HttpReply>(const HttpRequest&)> handler;
  std::vector<HttpRequest> seen;
  std::set<tcp::socket*> held;  // touched on the server's thread only

  HttpReply reply_for(const HttpRequest& req) {
    std::function<std::optional<HttpReply>(const HttpRequest&)> h;
    {
      std::lock_guard lock(mutex);
      // Recorded before the handler runs, so a handler that calls requests() finds its own request
      // there.
      seen.push_back(req);
      // Copied so that it runs without the lock; a handler may then call on() or requests()
      // without deadlock.
      h = handler;
    }
    if (h) {
      if (auto r = h(req)) return *r;
    }
    // "/a?x=1" is looked up as "/a"; without a '?' find returns npos and the whole target is kept.
    std::string path = req.target.substr(0, req.target.find('?'));
    std::lock_guard lock(mutex);
    if (auto it = routes.find(path); it != routes.end()) return it->second;
    HttpReply missing;
    missing.status = 404;
    missing.reason = "Not Found";
    missing.body = "not found";
    return missing;
  }

  // Holds the connection open until the peer goes away or the server stops.
  asio::awaitable<void> hold(tcp::socket& socket) {
    held.insert(&socket);
    char sink[512];
    for (;;) {
      auto [ec, n] = co_await socket.async_read_some(asio::buffer(sink), kTuple);
      if (ec) break;
    }
    // Must happen before the session's socket is destroyed, or close_held() would follow a
    // dangling pointer.
    held.erase(&socket);
  }

  asio::awaitable<void> session(tcp::socket socket) {
    asio::streambuf in;
    auto [ec, n] = co_await asio::async_read_until(socket, in, "\r\n\r\n", kTuple);
    if (ec) co_return;
    // `n` counts up to and including the blank line; the buffer may hold more, such as the start
    // of a body, which is left out.
    std::string head(asio::buffers_begin(in.data()), asio::buffers_begin(in.data()) + n);
    HttpReply reply = reply_for(parse_head(head));
    if (reply.stall_before) {
      co_await hold(socket);
      co_return;
    }
    if (reply.delay.count() > 0) {
      asio::steady_timer timer(io, reply.delay);
      co_await timer.async_wait(kTuple);
    }
    std::string out =
        "HTTP/1.1 " + std::to_string(reply.status) + " " +
        (reply.reason.empty() ? std::string(reply.status == 200 ? "OK" : "Status") : reply.reason) +
        "\r\nConnection: close\r\n";
    for (const auto& [k, v] : reply.headers) out += k + ": " + v + "\r\n";
    // UntilClose adds neither header, so only the end of the stream marks the end of the body.
    if (reply.framing == HttpReply::Framing::Length) {
      out += "Content-Length: " +
             std::to_string(reply.announced ? *reply.announced : reply.body.size()) + "\r\n";
    } else if (reply.framing == HttpReply::Framing::Chunked) {
      out += "Transfer-Encoding: chunked\r\n";
    }
    out += "\r\n";
    if (auto [wec, wn] = co_await asio::async_write(socket, asio::buffer(out), kTuple); wec) {
      co_return;
    }
    // The default stall_after is SIZE_MAX, which makes this the body's size. A body of 10000 bytes
    // with chunk_size 8192 goes out as 8192 and 1808.
    const std::size_t limit = std::min(reply.stall_after, reply.body.size());
    // A chunk_size of 0 would never advance the loop, so it counts as 1.
    const std::size_t step = std::max<std::size_t>(reply.chunk_size, 1);
    for (std::size_t at = 0; at < limit; at += step) {
      if (reply.pause.count() > 0) {
        asio::steady_timer timer(io, reply.pause);
        co_await timer.async_wait(kTuple);
      }
      std::string piece = reply.body.substr(at, std::min(step, limit - at));
      if (reply.framing == HttpReply::Framing::Chunked) {
        char size[32];
        // Chunk sizes are hexadecimal: 8192 bytes are announced as "2000".
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        piece = size + piece + "\r\n";
      }
      if (auto [wec, wn] = co_await asio::async_write(socket, asio::buffer(piece), kTuple); wec) {
        co_return;
      }
    }
    // Strictly less: a stall_after equal to the body's size completes normally, while 0 with a
    // non-empty body sends the headers alone.
    if (reply.stall_after < reply.body.size()) {
      co_await hold(socket);
      co_return;
    }
    if (reply.framing == HttpReply::Framing::Chunked) {
      std::string last = "0\r\n\r\n";
      co_await asio::async_write(socket, asio::buffer(last), kTuple);
    }
    std::error_code ignored;
    // Ends only the sending side, so the client sees the end of the reply. Reading on in hold()
    // matters because closing a socket with unread input can reset the connection and lose reply
    // bytes in flight.
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    co_await hold(socket);
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(kTuple);
      if (ec) co_return;
      // Each session is a coroutine of its own, so a stalled reply does not keep others from being
      // accepted.
      asio::co_spawn(io, session(std::move(socket)), asio::detached);
    }
  }
};

HttpServer::HttpServer() : impl_(std::make_unique<Impl>()) {
  // Spawned before the thread starts, since run() returns at once when it has no work.
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

HttpServer::~HttpServer() {
  // Makes run() return even with connections held; the join must come before `impl_` is freed, as
  // the thread uses it.
  impl_->io.stop();
  impl_->thread.join();
}

std::uint16_t HttpServer::port() const {
  return impl_->acceptor.local_endpoint().port();
}

std::string HttpServer::url(std::string_view target) const {
  return "http://127.0.0.1:" + std::to_string(port()) + std::string(target);
}

void HttpServer::on(std::string path, HttpReply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[std::move(path)] = std::move(reply);
}

void HttpServer::on_any(std::function<std::optional<HttpReply>(const HttpRequest&)> handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->handler = std::move(handler);
}

// Blocks until the loop thread has closed the sockets, so calling it from a handler, which runs on
// that thread, would wait for ever.
void HttpServer::close_held() {
  std::promise<void> done;
  asio::post(impl_->io, [this, &done] {
    for (auto* socket : impl_->held) {
      std::error_code ignored;
      // Closing makes the pending read fail, but hold() resumes only later from the loop, so the
      // set does not change during this walk.
      socket->close(ignored);
    }
    done.set_value();
  });
  done.get_future().wait();
}

std::vector<HttpRequest> HttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->seen;
}

}  // namespace fakes
