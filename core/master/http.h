#pragma once

#include <asio/awaitable.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace qlm_core::master {

// The outcome of one GET, whatever its status.
struct HttpResponse {
  std::string status_text;  // "404 Not Found", "599 <unknown status code>"
  std::string body;         // complete for 2xx, at most its first 16384 bytes otherwise
  std::uint16_t status = 0;

  // The body for a 2xx status, else a protocol error "HTTP {status_text}".
  Result<std::string> into_success() &&;
};

// The text without any copy of the request's URL.
std::string without_url(std::string text, const std::string& url);

// A failure reported by the HTTP client before a usable answer arrived.
struct HttpClientError {
  bool timeout = false;
  std::string message;  // may still hold the request's URL
  std::string url;      // removed from the message by http_error
};

// A client time-out is no response; anything else is a network error whose text never
// holds the request's URL.
Error http_error(HttpClientError error);

// Standard reason phrase of a status code, or "<unknown status code>".
std::string_view reason_phrase(std::uint16_t status);

struct HttpLimits {
  std::chrono::milliseconds connect_timeout{10000};
  std::uint64_t max_body = 0;
  // Whole-request limit; zero means none. Passing it gives "no response from server".
  std::chrono::milliseconds total{0};
  // Empty: kUserAgent.
  std::string user_agent;
  // False: an answer outside 2xx (other than a redirect being followed) ends at its headers,
  // so a stalled error page cannot hold up what its status already says.
  bool error_body = true;
  // When set, this rule replaces the client's own limit of three redirects: before each
  // redirect it gets the target and the addresses of the chain that answered with a redirect
  // so far (the first request included), and returns a refusal text or nullopt to follow. A
  // refusal fails the request as a Redirect failure carrying that text. A redirect to
  // another scheme than http or https, or from https to plain http, is refused first.
  std::function<std::optional<std::string>(const std::string& target,
                                           const std::vector<std::string>& chain)>
      redirect;
  // When set, the request is a POST of this body instead of a GET, and a redirect answer
  // fails it as a Redirect failure.
  std::optional<std::string> post;
  // Extra request headers ("Name: value"); an Accept header here replaces the default one.
  std::vector<std::string> headers;
};

// Why a GET ended without a usable answer, for callers that word each case themselves.
enum class HttpFailure { Timeout, Connect, Redirect, TooLarge, Invalid, Other };

struct HttpFailed {
  HttpFailure kind = HttpFailure::Other;
  std::string message;          // the reason in plain words, without the request's URL
  std::optional<Error> lookup;  // a Connect failure's cause when a host's lookup failed
};

// Why a redirect from `from` to the absolute address `to` is not followed, or nullopt.
// `chain` holds every address that answered with a redirect so far, `from` last.
std::optional<std::string> redirect_refusal(const std::string& from, const std::string& to,
                                            const std::vector<std::string>& chain,
                                            const HttpLimits& limits);

inline constexpr std::size_t kErrorBodyLimit = 16384;
inline constexpr char kUserAgent[] = "tarvik/" TARVIK_VERSION;

// One GET of an http or https URL: at most three redirects, Accept: application/json. A
// success body over the cap (announced or counted) is a protocol error; other statuses are
// returned with their first 16384 body bytes. Cancelling the caller aborts the transfer.
// Every transfer runs on a thread of its own (Runtime::transfers), never on the blocking
// pool, and every host of the chain is looked up by the runtime's lookups, not the client.
asio::awaitable<Result<HttpResponse>> http_get(std::string url,
                                               std::chrono::milliseconds connect_timeout,
                                               std::uint64_t max_body,
                                               std::chrono::milliseconds total = {});

// The same call, blocking the calling thread; for callers already on a transfer's thread.
// Either flag, when given, stops the transfer soon after it turns true (abort: the caller
// is gone; stop: the runtime is shutting down).
Result<HttpResponse> http_get_blocking(const std::string& url, const HttpLimits& limits,
                                       const std::atomic<bool>* abort = nullptr,
                                       const std::atomic<bool>* stop = nullptr);

// The same GET with its failures sorted by kind instead of turned into core errors. An
// address that does not parse is an Other failure.
Result<HttpResponse, HttpFailed> http_fetch_blocking(const std::string& url,
                                                     const HttpLimits& limits,
                                                     const std::atomic<bool>* abort = nullptr,
                                                     const std::atomic<bool>* stop = nullptr);
asio::awaitable<Result<HttpResponse, HttpFailed>> http_fetch(std::string url, HttpLimits limits);

// The status and the raw length headers of the answer a streamed GET ends on.
struct StreamHead {
  std::uint16_t status = 0;
  std::optional<std::string> content_length;  // values as sent, surrounding blanks removed
  std::optional<std::string> content_range;
};

// A GET whose body is handed over chunk by chunk instead of being kept.
struct StreamSink {
  std::optional<std::uint64_t> range_from;        // sends "Range: bytes={}-"
  std::chrono::milliseconds head_timeout{30000};  // from the start to the answer's headers
  std::chrono::milliseconds idle_timeout{30000};  // between two body chunks
  // Called once with the final answer (after redirects); false ends the transfer.
  std::function<bool(const StreamHead&)> on_head;
  // Called for every chunk of that answer's body; false ends the transfer.
  std::function<bool(std::string_view)> on_chunk;
};

enum class StreamEnd { Complete, Stopped, HeadTimeout, Stalled, Aborted };

// Streams one GET under the limits (max_body and total are not used). Blocking; the abort
// flag ends it soon after it turns true. Failures of the client come back as HttpFailed.
Result<StreamEnd, HttpFailed> http_stream_blocking(const std::string& url, const HttpLimits& limits,
                                                   StreamSink& sink,
                                                   const std::atomic<bool>* abort = nullptr,
                                                   const std::atomic<bool>* stop = nullptr);

}  // namespace qlm_core::master
