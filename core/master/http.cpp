#include "core/master/http.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <charconv>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/resolve.h"
#include "core/runtime/blocking.h"
#include "core/runtime/stop.h"

namespace qlm_core::master {

namespace {

struct CurlDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
  void operator()(char* s) const { curl_free(s); }
};
template <typename T>
using CurlPtr = std::unique_ptr<T, CurlDeleter>;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool iequals_prefix(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// What the callbacks learn while curl runs. Headers are parsed here rather than asked of
// curl so an announced length can be refused before any body byte is taken.
struct Transfer {
  std::uint64_t max_body = 0;
  const std::atomic<bool>* abort = nullptr;
  const std::atomic<bool>* stop = nullptr;
  // Streaming mode: the final answer goes to the sink instead of the body buffer.
  StreamSink* sink = nullptr;
  bool own_redirects = false;
  StreamHead head;
  bool stopped = false;
  std::optional<StreamEnd> deadline;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_chunk;

  std::uint16_t status = 0;
  std::optional<std::uint64_t> announced;
  bool chunked = false;
  bool location = false;
  bool headers_done = false;
  std::string body;
  bool too_large = false;
  bool error_body_full = false;
  bool error_body = true;

  bool success() const { return status >= 200 && status <= 299; }
  bool aborted() const { return (abort && abort->load()) || (stop && stop->load()); }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (t->aborted()) return 0;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new response (after a redirect or an interim 1xx) starts over.
    t->status = 0;
    t->head = {};
    t->announced.reset();
    t->chunked = false;
    t->location = false;
    t->headers_done = false;
    auto space = line.find(' ');
    if (space != std::string_view::npos) {
      auto code = line.substr(space + 1, 3);
      unsigned value = 0;
      auto [p, ec] = std::from_chars(code.data(), code.data() + code.size(), value);
      if (ec == std::errc() && p == code.data() + code.size()) {
        t->status = static_cast<std::uint16_t>(value);
      }
    }
    return n;
  }
  if (iequals_prefix(line, "content-range:")) {
    t->head.content_range = std::string(trim(line.substr(14)));
    return n;
  }
  if (iequals_prefix(line, "content-length:")) {
    auto value = trim(line.substr(15));
    t->head.content_length = std::string(value);
    std::uint64_t length = 0;
    auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (ec == std::errc() && p == value.data() + value.size()) t->announced = length;
    return n;
  }
  if (iequals_prefix(line, "location:")) {
    t->location = true;
    return n;
  }
  if (iequals_prefix(line, "transfer-encoding:")) {
    if (trim(line.substr(18)).find("chunked") != std::string_view::npos) t->chunked = true;
    return n;
  }
  if (trim(line).empty() && t->status >= 200) {
    t->headers_done = true;
    if (t->sink) {
      if (t->status >= 300 && t->status <= 399 && t->location) return n;
      t->head.status = t->status;
      t->last_chunk = std::chrono::steady_clock::now();
      if (!t->sink->on_head(t->head)) {
        t->stopped = true;
        return 0;
      }
      return n;
    }
    if (t->success() && !t->chunked && t->announced && *t->announced > t->max_body) {
      t->too_large = true;
      return 0;
    }
    const bool redirect = t->status >= 300 && t->status <= 399 && t->location;
    if (!t->success() && !redirect && !t->error_body) return 0;
  }
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (t->aborted()) return 0;
  if (t->sink) {
    if (!t->headers_done || t->head.status == 0) return n;  // a redirect's own body
    t->last_chunk = std::chrono::steady_clock::now();
    if (!t->sink->on_chunk(std::string_view(data, n))) {
      t->stopped = true;
      return 0;
    }
    return n;
  }
  if (t->success()) {
    if (t->body.size() + n > t->max_body) {
      t->too_large = true;
      return 0;
    }
    t->body.append(data, n);
    return n;
  }
  const std::size_t room = kErrorBodyLimit - t->body.size();
  t->body.append(data, std::min(room, n));
  if (t->body.size() >= kErrorBodyLimit) {
    t->error_body_full = true;
    return 0;
  }
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->aborted()) return 1;
  if (t->sink) {
    const auto now = std::chrono::steady_clock::now();
    if (t->head.status == 0) {
      if (now - t->started >= t->sink->head_timeout) {
        t->deadline = StreamEnd::HeadTimeout;
        return 1;
      }
    } else if (now - t->last_chunk >= t->sink->idle_timeout) {
      t->deadline = StreamEnd::Stalled;
      return 1;
    }
  }
  return 0;
}

}  // namespace

Result<std::string> HttpResponse::into_success() && {
  if (status >= 200 && status <= 299) return std::move(body);
  return Error::protocol("HTTP " + status_text);
}

std::string without_url(std::string text, const std::string& url) {
  if (url.empty()) return text;
  for (auto at = text.find(url); at != std::string::npos; at = text.find(url)) {
    text.erase(at, url.size());
  }
  return text;
}

Error http_error(HttpClientError error) {
  if (error.timeout) return Error::no_response();
  return Error::network(without_url(std::move(error.message), error.url));
}

std::string_view reason_phrase(std::uint16_t status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "<unknown status code>";
  }
}

namespace {

// One GET with its redirects; with a sink the body is streamed and `end` says how it ended.
Result<HttpResponse, HttpFailed> run_chain(const std::string& url, const HttpLimits& limits,
                                           const std::atomic<bool>* abort,
                                           const std::atomic<bool>* stop, StreamSink* sink,
                                           StreamEnd* end) {
  global_init();
  if (limits.connect_timeout.count() <= 0) {
    return HttpFailed{HttpFailure::Invalid, "the connect time-out must be positive"};
  }
  std::vector<std::string> chain;
  std::string current = url;
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    CurlPtr<CURLU> parsed(curl_url());
    if (!parsed) return HttpFailed{HttpFailure::Other, "builder error"};
    if (auto rc =
            curl_url_set(parsed.get(), CURLUPART_URL, current.c_str(), CURLU_NON_SUPPORT_SCHEME);
        rc != CURLUE_OK) {
      return HttpFailed{HttpFailure::Invalid,
                        fmt::format("invalid URL: {}", curl_url_strerror(rc))};
    }
    char* scheme_raw = nullptr;
    curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme_raw, 0);
    CurlPtr<char> scheme(scheme_raw);
    std::string_view s = scheme ? scheme.get() : "";
    if (s != "http" && s != "https") {
      return HttpFailed{HttpFailure::Invalid, "only http and https URLs are supported"};
    }

    CurlPtr<CURL> easy(curl_easy_init());
    if (!easy) return HttpFailed{HttpFailure::Other, "builder error"};
    CurlPtr<curl_slist> headers(
        curl_slist_append(nullptr, sink ? "Accept: */*" : "Accept: application/json"));
    if (sink && sink->range_from) {
      const auto range = fmt::format("Range: bytes={}-", *sink->range_from);
      headers.reset(curl_slist_append(headers.release(), range.c_str()));
    }
    Transfer t;
    t.max_body = limits.max_body;
    t.abort = abort;
    t.stop = stop;
    t.sink = sink;
    t.own_redirects = static_cast<bool>(limits.redirect);
    t.error_body = limits.error_body;
    char errbuf[CURL_ERROR_SIZE] = {};
    CURL* h = easy.get();
    const bool own_redirects = static_cast<bool>(limits.redirect);
    curl_easy_setopt(h, CURLOPT_CURLU, parsed.get());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, own_redirects ? 0L : 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 3L);
    curl_easy_setopt(h, CURLOPT_USERAGENT,
                     limits.user_agent.empty() ? kUserAgent : limits.user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    CurlPtr<curl_slist> pinned;
    for (const auto& entry : limits.pinned) {
      pinned.reset(curl_slist_append(pinned.release(), entry.c_str()));
    }
    if (pinned) curl_easy_setopt(h, CURLOPT_RESOLVE, pinned.get());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(limits.connect_timeout.count()));
    if (!sink && limits.total.count() > 0) {
      // The limit covers the whole chain of redirects.
      auto left = limits.total - std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - started);
      if (left.count() <= 0) return HttpFailed{HttpFailure::Timeout, "operation timed out"};
      curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    }
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);

    CURLcode rc = curl_easy_perform(h);
    if (sink) {
      if (t.deadline) {
        *end = *t.deadline;
        return HttpResponse{};
      }
      if (t.stopped) {
        *end = StreamEnd::Stopped;
        return HttpResponse{};
      }
      if (t.aborted()) {
        *end = StreamEnd::Aborted;
        return HttpResponse{};
      }
    }
    if (t.too_large) {
      return HttpFailed{HttpFailure::TooLarge,
                        fmt::format("response larger than {} bytes", limits.max_body)};
    }
    const bool redirected = t.status >= 300 && t.status <= 399 && t.location;
    if (own_redirects && redirected && rc == CURLE_OK) {
      char* target = nullptr;
      curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &target);
      if (target) {
        chain.push_back(current);
        std::string next(target);
        if (auto refusal = limits.redirect(next, chain)) {
          return HttpFailed{HttpFailure::Redirect, *refusal};
        }
        current = std::move(next);
        continue;
      }
    }
    const bool followed = redirected && !own_redirects;
    const bool error_page =
        !sink && t.headers_done && !t.success() && !followed && rc != CURLE_TOO_MANY_REDIRECTS;
    // An error page is returned with whatever part of it arrived.
    if (rc != CURLE_OK && !error_page) {
      std::string detail = errbuf[0] ? errbuf : curl_easy_strerror(rc);
      std::string what;
      if (rc == CURLE_TOO_MANY_REDIRECTS || rc == CURLE_UNSUPPORTED_PROTOCOL) {
        what = "error following redirect";
      } else if (t.headers_done) {
        what = "request or response body error";
      } else {
        what = "error sending request";
      }
      HttpFailed failed;
      if (rc == CURLE_OPERATION_TIMEDOUT) {
        failed.kind = HttpFailure::Timeout;
      } else if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST ||
                 rc == CURLE_COULDNT_RESOLVE_PROXY) {
        failed.kind = HttpFailure::Connect;
      } else if (rc == CURLE_TOO_MANY_REDIRECTS || rc == CURLE_UNSUPPORTED_PROTOCOL) {
        failed.kind = HttpFailure::Redirect;
      }
      failed.message = without_url(without_url(fmt::format("{}: {}", what, detail), current), url);
      return failed;
    }
    if (sink) *end = StreamEnd::Complete;
    HttpResponse response;
    response.status = t.status;
    response.status_text = fmt::format("{} {}", t.status, reason_phrase(t.status));
    response.body = std::move(t.body);
    return response;
  }
}

}  // namespace

Result<HttpResponse, HttpFailed> http_fetch_blocking(const std::string& url,
                                                     const HttpLimits& limits,
                                                     const std::atomic<bool>* abort,
                                                     const std::atomic<bool>* stop) {
  return run_chain(url, limits, abort, stop, nullptr, nullptr);
}

Result<StreamEnd, HttpFailed> http_stream_blocking(const std::string& url, const HttpLimits& limits,
                                                   StreamSink& sink, const std::atomic<bool>* abort,
                                                   const std::atomic<bool>* stop) {
  StreamEnd end = StreamEnd::Complete;
  auto done = run_chain(url, limits, abort, stop, &sink, &end);
  if (!done) return std::move(done).error();
  return end;
}

Result<HttpResponse> http_get_blocking(const std::string& url, const HttpLimits& limits,
                                       const std::atomic<bool>* abort,
                                       const std::atomic<bool>* stop) {
  auto fetched = http_fetch_blocking(url, limits, abort, stop);
  if (fetched) return std::move(*fetched);
  HttpFailed failed = std::move(fetched).error();
  switch (failed.kind) {
    case HttpFailure::Invalid:
      return Error::invalid_input(std::move(failed.message));
    case HttpFailure::TooLarge:
      return Error::protocol(std::move(failed.message));
    case HttpFailure::Timeout:
      return Error::no_response();
    default:
      return Error::network(std::move(failed.message));
  }
}

namespace {

// The URL's host looked up by the runtime's lookups and handed to the client, so its own
// lookup never holds a thread of the blocking pool. Nothing to pin for a literal address or
// a URL the client will refuse anyway.
asio::awaitable<Result<std::optional<std::string>>> pin_host(const std::string& url) {
  using Out = Result<std::optional<std::string>>;
  CurlPtr<CURLU> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    co_return Out(std::nullopt);
  }
  char* host_raw = nullptr;
  char* port_raw = nullptr;
  curl_url_get(parsed.get(), CURLUPART_HOST, &host_raw, 0);
  curl_url_get(parsed.get(), CURLUPART_PORT, &port_raw, CURLU_DEFAULT_PORT);
  CurlPtr<char> host(host_raw);
  CurlPtr<char> port(port_raw);
  if (!host || !port || host.get()[0] == '[') co_return Out(std::nullopt);
  std::error_code literal;
  asio::ip::make_address(host.get(), literal);
  if (!literal) co_return Out(std::nullopt);
  auto found = co_await resolve(fmt::format("{}:{}", host.get(), port.get()));
  if (!found) co_return Out(std::move(found).error());
  const auto ip = found->address();
  co_return Out(fmt::format("{}:{}:{}", host.get(), port.get(),
                            ip.is_v6() ? "[" + ip.to_string() + "]" : ip.to_string()));
}

}  // namespace

asio::awaitable<Result<HttpResponse, HttpFailed>> http_fetch(std::string url, HttpLimits limits) {
  auto pin = co_await pin_host(url);
  if (!pin) {
    co_return Result<HttpResponse, HttpFailed>(
        HttpFailed{HttpFailure::Connect, std::move(pin).error().detail()});
  }
  if (*pin) limits.pinned.push_back(std::move(**pin));
  auto abort = std::make_shared<std::atomic<bool>>(false);
  struct AbortOnExit {
    std::shared_ptr<std::atomic<bool>> flag;
    ~AbortOnExit() { flag->store(true); }
  } guard{abort};
  // A stalled transfer must not hold up the runtime's shutdown either.
  auto stop = runtime::stop_flag(runtime::Runtime::current());
  auto call = [url = std::move(url), limits = std::move(limits), abort, stop] {
    return http_fetch_blocking(url, limits, abort.get(), stop.get());
  };
  co_return co_await runtime::blocking(std::move(call));
}

asio::awaitable<Result<HttpResponse>> http_get(std::string url,
                                               std::chrono::milliseconds connect_timeout,
                                               std::uint64_t max_body,
                                               std::chrono::milliseconds total) {
  // The transfer cannot be interrupted from outside curl; the flag ends it at the next
  // callback once this coroutine is gone (cancelled or dropped).
  auto abort = std::make_shared<std::atomic<bool>>(false);
  struct AbortOnExit {
    std::shared_ptr<std::atomic<bool>> flag;
    ~AbortOnExit() { flag->store(true); }
  } guard{abort};
  HttpLimits limits;
  limits.connect_timeout = connect_timeout;
  limits.max_body = max_body;
  limits.total = total;
  auto pin = co_await pin_host(url);
  if (!pin) co_return std::move(pin).error();
  if (*pin) limits.pinned.push_back(std::move(**pin));
  // A stalled transfer must not hold up the runtime's shutdown either.
  auto stop = runtime::stop_flag(runtime::Runtime::current());
  auto call = [url = std::move(url), limits, abort, stop] {
    return http_get_blocking(url, limits, abort.get(), stop.get());
  };
  co_return co_await runtime::blocking(std::move(call));
}

}  // namespace qlm_core::master
