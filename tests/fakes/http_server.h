#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fakes {

// One request as the fake server read it.
struct HttpRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;

  // The value of a header (name compared without case); empty when absent.
  std::string header(std::string_view name) const;
};

// A scripted answer.
struct HttpReply {
  enum class Framing { Length, Chunked, UntilClose };

  int status = 200;
  std::string reason;  // empty: a generic phrase
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  Framing framing = Framing::Length;
  std::optional<std::uint64_t> announced;  // Content-Length sent instead of the body's size
  std::size_t chunk_size = 8192;
  std::size_t stall_after = SIZE_MAX;  // body bytes sent before the reply stalls for ever
  bool stall_before = false;           // never sends anything
  std::chrono::milliseconds delay{0};  // wait before the status line
  std::chrono::milliseconds pause{0};  // wait before each piece of chunk_size body bytes

  static HttpReply json(std::string body, int status = 200);
  static HttpReply redirect(std::string location, int status = 302);
  static HttpReply stall();
};

// HTTP/1.1 on 127.0.0.1 with an ephemeral port, served from a thread of its own. Every
// connection carries one request and is closed after the reply.
class HttpServer {
 public:
  HttpServer();
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:{port}{target}"
  std::string url(std::string_view target = "/") const;

  // The reply for one path (the target without its query). Unknown paths get 404.
  void on(std::string path, HttpReply reply);
  // A handler asked first for every request; nullopt falls through to the paths.
  void on_any(std::function<std::optional<HttpReply>(const HttpRequest&)> handler);

  std::vector<HttpRequest> requests() const;
  // Closes every connection held open (stalled replies among them), as a server going away
  // would, so their clients end at once.
  void close_held();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace fakes
