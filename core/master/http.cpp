/*
 * Runs HTTP transfers with libcurl on a blocking thread, and offers them to coroutines through
 * runtime::transfer. run_chain does the work: for each address in a redirect chain it checks the
 * scheme, pins the host's address from the runtime's lookups, performs one transfer and then
 * either moves on to the next address or returns. The curl callbacks share a Transfer with it,
 * made anew for each hop, and end a transfer early by returning an unexpected count. Because such
 * an end looks like an error to curl, run_chain reads the Transfer's flags before it trusts curl's
 * result code. The public functions differ in the thread they use, the flags they pass and the
 * error type they return.
 */
#include "core/master/http.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <asio/ip/address.hpp>
#include <charconv>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/runtime/blocking.h"
#include "core/runtime/stop.h"

namespace qlm_core::master {

namespace {

// Each libcurl type has its own release function, and strings handed out by the URL functions must
// go to curl_free rather than free or delete.
struct CurlDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
  void operator()(char* s) const { curl_free(s); }
};
template <typename T>
using CurlPtr = std::unique_ptr<T, CurlDeleter>;

// libcurl's global set-up has to come before its other calls. Transfers may start on several
// threads at once, so call_once lets one do it while the others wait.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Only the text is folded to lower case, so the prefix must be given in lower case.
bool iequals_prefix(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Also removes the line end that curl leaves on a header line. The blank line after the headers
// therefore trims to nothing, which is how on_header recognises it.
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
  // Either flag may be null, which means nobody can set it. The first is the caller's; the second
  // belongs to the runtime's shutdown in the coroutine versions.
  const std::atomic<bool>* abort = nullptr;
  const std::atomic<bool>* stop = nullptr;
  // Streaming mode: the final answer goes to the sink instead of the body buffer.
  StreamSink* sink = nullptr;
  StreamHead head;
  // Set when the sink returns false, so a wanted end can be told from a broken transfer.
  bool stopped = false;
  // Which streaming limit ran out; on_progress sets it, and run_chain reports it ahead of the
  // other ends.
  std::optional<StreamEnd> deadline;
  // Taken when the hop's Transfer is made, before its host lookup, so the time spent on the lookup
  // counts towards head_timeout.
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  // Has a meaning only once the sink has been given the head; on_header sets it first and on_body
  // renews it.
  std::chrono::steady_clock::time_point last_chunk;

  std::uint16_t status = 0;
  // Set only when the whole Content-Length value is a number that fits; otherwise the length
  // counts as unknown.
  std::optional<std::uint64_t> announced;
  bool chunked = false;
  bool location = false;
  std::string location_value;
  bool headers_done = false;
  std::string body;
  bool too_large = false;
  bool error_body_full = false;
  // When false, a transfer with a failing status ends at its headers and the response has an empty
  // body.
  bool error_body = true;

  bool success() const { return status >= 200 && status <= 299; }
  // A 3xx without a Location, such as 304, isn't a redirect here and is treated as an ordinary
  // answer.
  bool redirect() const { return status >= 300 && status <= 399 && location; }
  bool aborted() const { return (abort && abort->load()) || (stop && stop->load()); }
};

// Curl calls this once per header line. Returning anything but the line's size makes curl end the
// transfer, which is what each return of 0 below is for.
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
    t->location_value.clear();
    t->headers_done = false;
    auto space = line.find(' ');
    if (space != std::string_view::npos) {
      // In "HTTP/1.1 404 Not Found" the first space is at 8, so the code is "404". If it isn't a
      // number the status stays 0, and the blank line below then doesn't count as the end of the
      // headers.
      auto code = line.substr(space + 1, 3);
      unsigned value = 0;
      auto [p, ec] = std::from_chars(code.data(), code.data() + code.size(), value);
      if (ec == std::errc() && p == code.data() + code.size()) {
        t->status = static_cast<std::uint16_t>(value);
      }
    }
    return n;
  }
  // Passed to the sink unparsed, so that it can check which part of the resource the server is
  // really sending.
  if (iequals_prefix(line, "content-range:")) {
    t->head.content_range = std::string(trim(line.substr(14)));
    return n;
  }
  if (iequals_prefix(line, "content-length:")) {
    auto value = trim(line.substr(15));
    t->head.content_length = std::string(value);
    std::uint64_t length = 0;
    auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    // A value like "12abc" stops the parser before its end, so no length is recorded, though the
    // sink still gets the raw text.
    if (ec == std::errc() && p == value.data() + value.size()) t->announced = length;
    return n;
  }
  if (iequals_prefix(line, "location:")) {
    t->location = true;
    t->location_value = std::string(trim(line.substr(9)));
    return n;
  }
  if (iequals_prefix(line, "transfer-encoding:")) {
    if (trim(line.substr(18)).find("chunked") != std::string_view::npos) t->chunked = true;
    return n;
  }
  // Interim 1xx answers end with a blank line too; the status test keeps them from being taken for
  // the final head.
  if (trim(line).empty() && t->status >= 200) {
    t->headers_done = true;
    // A redirect's body is never needed: the chain goes on from its headers.
    if (t->redirect()) return 0;
    // The sink sees the head of error answers as well, and decides by its return value whether the
    // body is wanted.
    if (t->sink) {
      t->head.status = t->status;
      t->last_chunk = std::chrono::steady_clock::now();
      if (!t->sink->on_head(t->head)) {
        t->stopped = true;
        return 0;
      }
      return n;
    }
    // Refuses by the announced length before any body is read. With chunked encoding that length
    // doesn't apply, so on_body counts the bytes instead.
    if (t->success() && !t->chunked && t->announced && *t->announced > t->max_body) {
      t->too_large = true;
      return 0;
    }
    if (!t->success() && !t->error_body) return 0;
  }
  return n;
}

// Takes the body in pieces of whatever size curl has. The sink gets them at once; otherwise they
// are gathered in body, up to max_body for a success and kErrorBodyLimit for an error page.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (t->aborted()) return 0;
  if (t->sink) {
    // Bytes that come before a final head are accepted and dropped, since the sink hasn't been
    // told what they belong to.
    if (!t->headers_done || t->head.status == 0) return n;
    t->last_chunk = std::chrono::steady_clock::now();
    if (!t->sink->on_chunk(std::string_view(data, n))) {
      t->stopped = true;
      return 0;
    }
    return n;
  }
  if (t->success()) {
    // Tested before the append, so body never grows past the limit: with max_body 10 and 8 bytes
    // held, a piece of 3 is refused whole.
    if (t->body.size() + n > t->max_body) {
      t->too_large = true;
      return 0;
    }
    t->body.append(data, n);
    return n;
  }
  // Can't wrap below zero: the transfer ends as soon as the body reaches the limit. With a limit
  // of 100 and 90 bytes held, a piece of 20 adds 10 and then stops the transfer, and run_chain
  // returns that shortened page.
  const std::size_t room = kErrorBodyLimit - t->body.size();
  t->body.append(data, std::min(room, n));
  if (t->body.size() >= kErrorBodyLimit) {
    t->error_body_full = true;
    return 0;
  }
  return n;
}

// Curl calls this repeatedly even when no data moves, so a silent server can't keep an abort or a
// streaming limit from being noticed. A result other than 0 ends the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->aborted()) return 1;
  if (t->sink) {
    const auto now = std::chrono::steady_clock::now();
    // A head status of 0 means the sink has no head yet, so the time runs from the start of the
    // hop. After that only the gap since the last piece counts, and a slow but steady stream may
    // go on without limit.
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

// Callable only on a temporary or moved response, because the body is moved out. An error status
// becomes a protocol error such as "HTTP 404 Not Found".
Result<std::string> HttpResponse::into_success() && {
  if (status >= 200 && status <= 299) return std::move(body);
  return Error::protocol("HTTP " + status_text);
}

std::string without_url(std::string text, const std::string& url) {
  // An empty needle is found at 0 again and again, so without this the loop would never end.
  if (url.empty()) return text;
  // Searches from the start after each removal, since erasing one match can join the text around
  // it into another.
  for (auto at = text.find(url); at != std::string::npos; at = text.find(url)) {
    text.erase(at, url.size());
  }
  return text;
}

// A time-out has an error of its own and drops the message; other messages lose the address, so it
// doesn't show up in error texts.
Error http_error(HttpClientError error) {
  if (error.timeout) return Error::no_response();
  return Error::network(without_url(std::move(error.message), error.url));
}

// The words come from this table and not from the server, so they are the same for any server and
// exist even when the answer carried none. The views point to literals and stay valid.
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

constexpr int kMaxRedirects = 3;

using Clock = std::chrono::steady_clock;

// The redirect's target as an absolute address; nullopt when it is not a valid address.
std::optional<std::string> redirect_target(const std::string& from, const std::string& location) {
  // Setting the old address first and the Location second lets curl resolve a relative one: "/b"
  // keeps the host of the old address. Foreign schemes are let through here so that
  // redirect_refusal can refuse them with its own message.
  CurlPtr<CURLU> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, from.c_str(), 0) != CURLUE_OK ||
      curl_url_set(parsed.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
          CURLUE_OK) {
    return std::nullopt;
  }
  // Fragments never travel.
  curl_url_set(parsed.get(), CURLUPART_FRAGMENT, nullptr, 0);
  char* full = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_URL, &full, 0) != CURLUE_OK || !full) {
    return std::nullopt;
  }
  // Curl allocated the string; this owner frees it after the copy has been returned.
  CurlPtr<char> held(full);
  return std::string(full);
}

// Gives empty text for an address that can't be parsed, which then fails the callers' tests for
// http and https.
std::string scheme_of(const std::string& url) {
  CurlPtr<CURLU> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
                     CURLUE_OK) {
    return {};
  }
  char* raw = nullptr;
  curl_url_get(parsed.get(), CURLUPART_SCHEME, &raw, 0);
  CurlPtr<char> scheme(raw);
  return scheme ? scheme.get() : "";
}

// How a hop's host lookup ended for the transfer's thread.
struct PinWait {
  std::mutex mutex;
  std::condition_variable ready;
  // Unset until the lookup has answered. The value inside may itself be an error, so it takes two
  // tests to reach the addresses.
  std::optional<runtime::Lookups::Addresses> found;
};

enum class PinEnd { Pinned, Aborted, Timeout };

// Looks the URL's host up through the runtime's lookups and adds it to `pinned` as
// "host:port:address", so the client never runs a lookup of its own, on this thread or on a
// redirect. Waits on the transfer's own thread; a literal address needs nothing.
Result<PinEnd, HttpFailed> pin_host(CURLU* parsed, runtime::Lookups* lookups, const Transfer& watch,
                                    std::optional<Clock::time_point> deadline,
                                    CurlPtr<curl_slist>& pinned) {
  char* host_raw = nullptr;
  char* port_raw = nullptr;
  curl_url_get(parsed, CURLUPART_HOST, &host_raw, 0);
  // Fills in 80 or 443 when the URL names no port, since a pinned entry has to name the port it is
  // for.
  curl_url_get(parsed, CURLUPART_PORT, &port_raw, CURLU_DEFAULT_PORT);
  CurlPtr<char> host(host_raw);
  CurlPtr<char> port(port_raw);
  // Without lookups nothing is pinned and the transfer goes on as it is. A leading '[' marks an
  // IPv6 literal, which needs no lookup.
  if (!lookups || !host || !port || host.get()[0] == '[') return PinEnd::Pinned;
  std::error_code literal;
  asio::ip::make_address(host.get(), literal);
  if (!literal) return PinEnd::Pinned;

  // Shared with the callback, because an abort or a time-out can end this function first and the
  // late answer still needs somewhere to go.
  auto wait = std::make_shared<PinWait>();
  lookups->lookup(host.get(), [wait](runtime::Lookups::Addresses found) {
    std::lock_guard lock(wait->mutex);
    wait->found = std::move(found);
    wait->ready.notify_all();
  });
  // Locked only after lookup has returned: a callback run at once on this thread would otherwise
  // wait for a lock that the thread itself holds.
  std::unique_lock lock(wait->mutex);
  // The lookup ends by its own limit; the flags are looked at between short waits.
  while (!wait->found) {
    if (watch.aborted()) return PinEnd::Aborted;
    if (deadline && Clock::now() >= *deadline) return PinEnd::Timeout;
    // Releases the lock while waiting, so the callback can get in. The 50 ms bound is how long an
    // abort or the deadline may go unseen.
    wait->ready.wait_for(lock, std::chrono::milliseconds(50));
  }
  if (!*wait->found) {
    Error error = std::move(*wait->found).error();
    // The lookup's own error travels along, so into_core can return it unchanged instead of a
    // general network error.
    return HttpFailed{HttpFailure::Connect, error.detail(), error};
  }
  // Only the first address is pinned, so curl has no second one to try. A successful lookup must
  // therefore hold at least one.
  const auto ip = wait->found->value().front();
  // IPv6 addresses are bracketed because the entry's fields are separated by colons, as in
  // "name:443:[::1]".
  const auto entry = fmt::format("{}:{}:{}", host.get(), port.get(),
                                 ip.is_v6() ? "[" + ip.to_string() + "]" : ip.to_string());
  // curl_slist_append returns the head to keep, so ownership leaves with release and comes back
  // with reset.
  pinned.reset(curl_slist_append(pinned.release(), entry.c_str()));
  return PinEnd::Pinned;
}

// A transport failure in plain words ("connection refused"), the client's text when the
// system gave no reason.
std::string failure_text(CURLcode rc, long os_errno, const char* errbuf, bool headers_done) {
  // The system's error number is used for these socket failures only; for other codes it could be
  // left over from something unrelated.
  const bool socket =
      rc == CURLE_COULDNT_CONNECT || rc == CURLE_SEND_ERROR || rc == CURLE_RECV_ERROR;
  if (socket && os_errno != 0) {
    return plain_reason(std::error_code(static_cast<int>(os_errno), std::generic_category()));
  }
  if (rc == CURLE_GOT_NOTHING) return "connection closed";
  // The client says its limit on one header (a huge Location or cookie) as running out of
  // memory, and its limit on all of them together in words of its own.
  if (rc == CURLE_OUT_OF_MEMORY) return "the server's answer was too large";
  // Curl's detailed text is preferred; the buffer stays empty when curl wrote none, and the
  // general text for the code takes its place.
  std::string detail = errbuf[0] ? errbuf : curl_easy_strerror(rc);
  if (detail.starts_with("Too large response headers")) return "the server's answer was too large";
  const char* what = headers_done ? "request or response body error" : "error sending request";
  return fmt::format("{}: {}", what, detail);
}

// One GET with its redirects, each followed here so every host goes through the lookups;
// with a sink the body is streamed and `end` says how it ended.
Result<HttpResponse, HttpFailed> run_chain(const std::string& url, const HttpLimits& limits,
                                           runtime::Lookups* lookups,
                                           const std::atomic<bool>* abort,
                                           const std::atomic<bool>* stop, StreamSink* sink,
                                           StreamEnd* end) {
  global_init();
  // Refused because curl reads a connect time-out of 0 as its own long default, not as no time at
  // all.
  if (limits.connect_timeout.count() <= 0) {
    return HttpFailed{HttpFailure::Invalid, "the connect time-out must be positive", {}};
  }
  std::vector<std::string> chain;
  std::string current = url;
  const auto started = Clock::now();
  std::optional<Clock::time_point> deadline;
  // A stream has no total limit, since its length isn't known beforehand; the sink's head and idle
  // limits guard it instead. For a fetch, a total of 0 means no limit.
  if (!sink && limits.total.count() > 0) deadline = started + limits.total;
  const HttpFailed timed_out{HttpFailure::Timeout, "operation timed out", {}};
  for (;;) {
    CurlPtr<CURLU> parsed(curl_url());
    if (!parsed) return HttpFailed{HttpFailure::Other, "builder error", {}};
    if (auto rc =
            curl_url_set(parsed.get(), CURLUPART_URL, current.c_str(), CURLU_NON_SUPPORT_SCHEME);
        rc != CURLUE_OK) {
      return HttpFailed{
          HttpFailure::Invalid, fmt::format("invalid URL: {}", curl_url_strerror(rc)), {}};
    }
    // Covers the first address, which hasn't been through redirect_refusal.
    const auto scheme = scheme_of(current);
    if (scheme != "http" && scheme != "https") {
      return HttpFailed{HttpFailure::Invalid, "only http and https URLs are supported", {}};
    }

    // Fresh for each hop, so nothing from a redirect answer reaches the next one, and the
    // streaming clocks start again.
    Transfer t;
    t.max_body = limits.max_body;
    t.abort = abort;
    t.stop = stop;
    t.sink = sink;
    t.error_body = limits.error_body;

    CurlPtr<curl_slist> pinned;
    auto pin = pin_host(parsed.get(), lookups, t, deadline, pinned);
    if (!pin) return std::move(pin).error();
    if (*pin == PinEnd::Timeout) return timed_out;
    if (*pin == PinEnd::Aborted) {
      // A sink and an end pointer must be passed together: end is written whenever sink is set.
      // http_stream_blocking turns this failure back into a normal end.
      if (sink) *end = StreamEnd::Aborted;
      return HttpFailed{HttpFailure::Other, "cancelled", {}};
    }

    CurlPtr<CURL> easy(curl_easy_init());
    if (!easy) return HttpFailed{HttpFailure::Other, "builder error", {}};
    CurlPtr<curl_slist> headers;
    // A caller's own Accept header replaces the default one, so two are not sent.
    const bool own_accept = std::any_of(limits.headers.begin(), limits.headers.end(),
                                        [](const auto& h) { return iequals_prefix(h, "accept:"); });
    if (!own_accept) {
      headers.reset(curl_slist_append(nullptr, sink ? "Accept: */*" : "Accept: application/json"));
    }
    for (const auto& extra : limits.headers) {
      headers.reset(curl_slist_append(headers.release(), extra.c_str()));
    }
    if (limits.post) {
      // The body is sent at once, not after an interim answer the server may never give.
      headers.reset(curl_slist_append(headers.release(), "Expect:"));
    }
    if (sink && sink->range_from) {
      // With range_from 500 this asks for "bytes=500-", everything from byte 500 on. A server may
      // ignore it, which the sink can see from the status and Content-Range in the head.
      const auto range = fmt::format("Range: bytes={}-", *sink->range_from);
      headers.reset(curl_slist_append(headers.release(), range.c_str()));
    }
    // Zeroed so that failure_text can tell whether curl wrote a message.
    char errbuf[CURL_ERROR_SIZE] = {};
    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_CURLU, parsed.get());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Curl must not follow redirects itself: it would skip the host pinning and the checks in
    // redirect_refusal.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_USERAGENT,
                     limits.user_agent.empty() ? kUserAgent : limits.user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    if (limits.post) {
      // The explicit size lets the body hold zero bytes. Curl doesn't copy POSTFIELDS data, so
      // limits.post has to stay alive and unchanged until the transfer ends.
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(limits.post->size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, limits.post->data());
    }
    if (pinned) curl_easy_setopt(h, CURLOPT_RESOLVE, pinned.get());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(limits.connect_timeout.count()));
    if (deadline) {
      // The limit covers the whole chain of redirects and their lookups.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
      // Needed because curl takes a time-out of 0 as no limit. If a total of 10 s has lost 4 s to
      // earlier hops and lookups, this hop gets 6000 ms.
      if (left.count() <= 0) return timed_out;
      curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    }
    // Keeps curl from using signals, which act on the whole process and don't suit transfers on
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    // Progress reports are off by default, and without this on_progress wouldn't be called.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);

    CURLcode rc = curl_easy_perform(h);
    // These ends were caused by the callbacks, so they are settled before curl's code is read. The
    // empty response is a filler; the caller of a stream looks at end.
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
      return HttpFailed{
          HttpFailure::TooLarge, fmt::format("response larger than {} bytes", limits.max_body), {}};
    }
    // The transfer ends at a redirect's headers, so its code says nothing about the answer.
    if (t.headers_done && t.redirect() && !t.aborted()) {
      auto target = redirect_target(current, t.location_value);
      if (!target) {
        return HttpFailed{
            HttpFailure::Redirect, "error following redirect: the new address is not valid", {}};
      }
      // Following would mean sending the body again to an address the caller didn't choose.
      if (limits.post) {
        return HttpFailed{
            HttpFailure::Redirect, "error following redirect: a POST is not redirected", {}};
      }
      // Added before the check, so the chain given to redirect_refusal already holds the address
      // that sent the redirect.
      chain.push_back(current);
      if (auto refusal = redirect_refusal(current, *target, chain, limits)) {
        return HttpFailed{HttpFailure::Redirect, *refusal, {}};
      }
      current = std::move(*target);
      continue;
    }
    // A callback may have cut the page short on purpose, which curl reports as a failed write.
    // With the headers complete, the status is still a usable answer.
    const bool error_page = !sink && t.headers_done && !t.success();
    // An error page is returned with whatever part of it arrived.
    if (rc != CURLE_OK && !error_page) {
      long os_errno = 0;
      curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os_errno);
      HttpFailed failed;
      // Curl uses this one code for both the connect limit and the whole-transfer limit.
      if (rc == CURLE_OPERATION_TIMEDOUT) {
        failed.kind = HttpFailure::Timeout;
      } else if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST ||
                 rc == CURLE_COULDNT_RESOLVE_PROXY) {
        failed.kind = HttpFailure::Connect;
      }
      // Curl may quote the address it was working on, which after a redirect isn't the one asked
      // for, so both are removed.
      failed.message = without_url(
          without_url(failure_text(rc, os_errno, errbuf, t.headers_done), current), url);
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

// Outside a runtime this is null, and pin_host then leaves the resolving to curl.
runtime::Lookups* current_lookups() {
  auto* rt = runtime::Runtime::current();
  return rt ? &rt->lookups() : nullptr;
}

// Maps transfer failures to the core's errors. An HTTP error status isn't a failure here: a 404
// passes through as a response, and into_success is what turns it into an error.
Result<HttpResponse> into_core(Result<HttpResponse, HttpFailed> fetched) {
  if (fetched) return std::move(*fetched);
  HttpFailed failed = std::move(fetched).error();
  // Comes before the kind: the lookup's error says more than the Connect kind it was wrapped in.
  if (failed.lookup) return std::move(*failed.lookup);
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

}  // namespace

// Blocks the calling thread until the transfer ends. A null flag just can't stop it.
Result<HttpResponse, HttpFailed> http_fetch_blocking(const std::string& url,
                                                     const HttpLimits& limits,
                                                     const std::atomic<bool>* abort,
                                                     const std::atomic<bool>* stop) {
  return run_chain(url, limits, current_lookups(), abort, stop, nullptr, nullptr);
}

Result<StreamEnd, HttpFailed> http_stream_blocking(const std::string& url, const HttpLimits& limits,
                                                   StreamSink& sink, const std::atomic<bool>* abort,
                                                   const std::atomic<bool>* stop) {
  StreamEnd end = StreamEnd::Complete;
  auto done = run_chain(url, limits, current_lookups(), abort, stop, &sink, &end);
  if (!done) {
    // A cancel during the host lookup arrives as a failure, while one during the transfer arrives
    // as a result; both become the Aborted end here.
    if (end == StreamEnd::Aborted) return end;
    return std::move(done).error();
  }
  return end;
}

Result<HttpResponse> http_get_blocking(const std::string& url, const HttpLimits& limits,
                                       const std::atomic<bool>* abort,
                                       const std::atomic<bool>* stop) {
  return into_core(http_fetch_blocking(url, limits, abort, stop));
}

namespace {

// Sets the flag when the coroutine ends (done, cancelled or dropped): the transfer cannot be
// interrupted from outside the client, so it ends at its next callback.
struct AbortOnExit {
  // Shared with the transfer's closure, so the flag outlives the coroutine and can still be read
  // by a transfer that hasn't noticed the end yet.
  std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(false);
  ~AbortOnExit() { flag->store(true); }
};

}  // namespace

asio::awaitable<Result<HttpResponse, HttpFailed>> http_fetch(std::string url, HttpLimits limits) {
  AbortOnExit guard;
  // Used below without a null test, so this coroutine must run inside a runtime.
  auto* rt = runtime::Runtime::current();
  // A stalled transfer must not hold up the runtime's shutdown either.
  auto call = [url = std::move(url), limits = std::move(limits), abort = guard.flag,
               stop = runtime::stop_flag(rt), lookups = &rt->lookups()] {
    return run_chain(url, limits, lookups, abort.get(), stop.get(), nullptr, nullptr);
  };
  co_return co_await runtime::transfer(std::move(call));
}

asio::awaitable<Result<HttpResponse>> http_get(std::string url,
                                               std::chrono::milliseconds connect_timeout,
                                               std::uint64_t max_body,
                                               std::chrono::milliseconds total) {
  AbortOnExit guard;
  HttpLimits limits;
  limits.connect_timeout = connect_timeout;
  limits.max_body = max_body;
  limits.total = total;
  auto* rt = runtime::Runtime::current();
  auto call = [url = std::move(url), limits = std::move(limits), abort = guard.flag,
               stop = runtime::stop_flag(rt), lookups = &rt->lookups()] {
    // Like http_fetch, but failures become core errors, and with no headers set the default JSON
    // Accept header is sent.
    return into_core(run_chain(url, limits, lookups, abort.get(), stop.get(), nullptr, nullptr));
  };
  co_return co_await runtime::transfer(std::move(call));
}

std::optional<std::string> redirect_refusal(const std::string& from, const std::string& to,
                                            const std::vector<std::string>& chain,
                                            const HttpLimits& limits) {
  // The scheme tests come before the caller's own rule, so that rule can't allow another scheme or
  // a step from https down to http.
  const auto scheme = scheme_of(to);
  if (scheme != "http" && scheme != "https") {
    return std::string("error following redirect: only http and https addresses are followed");
  }
  if (scheme == "http" && scheme_of(from) == "https") {
    return std::string("error following redirect: refused to leave https for plain http");
  }
  // The caller's rule replaces the count below, so it must itself put an end to a redirect loop.
  if (limits.redirect) return limits.redirect(to, chain);
  // The chain already includes the redirecting address: three redirects give sizes 1, 2 and 3 and
  // pass, and the fourth gives 4 and is refused.
  if (chain.size() > kMaxRedirects) {
    return fmt::format("error following redirect: more than {} redirects", kMaxRedirects);
  }
  return std::nullopt;
}

}  // namespace qlm_core::master
