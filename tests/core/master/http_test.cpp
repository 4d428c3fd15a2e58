/*
 * Runs the HTTP client against a fake server on the loopback address and pins down its size caps,
 * redirect rules, time limits, cancellation and error wording. A typical test registers replies by
 * path, runs a request to its end, and compares the Result, sometimes also the requests the server
 * recorded. An HTTP error status is still a successful Result; into_success is what turns it into
 * an error. The redirect, error and reason-phrase helpers are also called directly, without a
 * server.
 */
#include "core/master/http.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/tcp.hpp>
#include <future>
#include <thread>

#include "core/runtime/lookups.h"
#include "core/runtime/timeout.h"
#include "fakes/dns_server.h"
#include "fakes/http_server.h"
#include "run.h"

namespace {

using fakes::HttpReply;
using fakes::HttpServer;
using qlm_core::Error;
using qlm_core::master::http_get;
using namespace std::chrono_literals;

// GoogleTest builds a new fixture for each test, so registered paths, recorded requests and lookup
// settings do not carry over. Counts of requests rely on that.
class HttpGet : public ::testing::Test {
 protected:
  // Waits for the request to end and returns its Result. The small default cap of 4096 bytes lets
  // the size tests pass it with tiny bodies; tests of stalls shorten the overall limit instead.
  qlm_core::Result<qlm_core::master::HttpResponse> get(const std::string& url,
                                                       std::uint64_t max = 4096,
                                                       std::chrono::milliseconds total = 10s) {
    return master_test::run(rt, http_get(url, 2s, max, total));
  }
  qlm_core::runtime::Runtime rt;
  HttpServer server;
};

TEST_F(HttpGet, SendsOneGetWithTheUserAgentAndAcceptHeader) {
  server.on("/list", HttpReply::json("[1,2]"));
  auto r = get(server.url("/list?x=1"));
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->status_text, "200 OK");
  EXPECT_EQ(r->body, "[1,2]");
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/list?x=1");
  EXPECT_EQ(seen[0].header("User-Agent"), "tarvik/" TARVIK_VERSION);
  EXPECT_EQ(seen[0].header("Accept"), "application/json");
  // Looking a header up by name would not reveal that it was sent twice, so the occurrences are
  // counted.
  int accepts = 0;
  for (const auto& [k, v] : seen[0].headers) accepts += (k == "Accept");
  EXPECT_EQ(accepts, 1);
}

TEST_F(HttpGet, APostSendsItsBodyAndHeadersAndIsNeverRedirected) {
  server.on("/ctl", HttpReply::json("{}"));
  // Status 307 asks for the same method at the new address, which makes it the redirect where
  // repeating the POST would be most plausible.
  server.on("/moved", HttpReply::redirect("/ctl", 307));
  qlm_core::master::HttpLimits limits;
  limits.connect_timeout = 2s;
  limits.max_body = 4096;
  limits.total = 10s;
  limits.post = "<x/>";
  limits.headers = {"Accept: */*", "SOAPAction: \"a#b\""};
  auto r = master_test::run(rt, qlm_core::master::http_fetch(server.url("/ctl"), limits));
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->body, "{}");
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].header("Content-Length"), "4");
  EXPECT_EQ(seen[0].header("SOAPAction"), "\"a#b\"");
  // With "Expect: 100-continue" a client holds its body back for an interim answer, which some
  // servers never send.
  EXPECT_EQ(seen[0].header("Expect"), "");
  // The caller's Accept must replace the client's application/json, not go out beside it.
  int accepts = 0;
  for (const auto& [k, v] : seen[0].headers) accepts += (k == "Accept");
  EXPECT_EQ(accepts, 1);
  EXPECT_EQ(seen[0].header("Accept"), "*/*");

  auto moved = master_test::run(rt, qlm_core::master::http_fetch(server.url("/moved"), limits));
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error().kind, qlm_core::master::HttpFailure::Redirect);
  EXPECT_EQ(moved.error().message, "error following redirect: a POST is not redirected");
  // One request for /ctl and one for /moved. A followed redirect would have made it three.
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(HttpGet, SuccessBodiesAreCappedAnnouncedOrCounted) {
  using F = HttpReply::Framing;
  // Sizes sit on the cap and one byte past it, so an off-by-one in either direction fails. A body
  // framed by closing the connection has no announced length at all, and is caught by counting
  // alone.
  struct Case {
    const char* name;
    F framing;
    std::size_t size;
    bool ok;
  } cases[] = {
      {"exact length", F::Length, 4096, true},       {"length over", F::Length, 4097, false},
      {"exact chunked", F::Chunked, 4096, true},     {"chunked over", F::Chunked, 4097, false},
      {"unframed over", F::UntilClose, 4097, false}, {"empty", F::Length, 0, true},
  };
  for (const auto& c : cases) {
    HttpReply reply;
    reply.framing = c.framing;
    reply.body = std::string(c.size, 'x');
    // Four chunks of 1000 bytes fit and the fifth crosses the cap: 4097 bytes end in a chunk of 97
    // where only 96 are left. The check therefore has to work inside a chunk.
    reply.chunk_size = 1000;
    server.on("/b", reply);
    auto r = get(server.url("/b"));
    EXPECT_EQ(r.ok(), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(r->body.size(), c.size) << c.name;
    } else {
      EXPECT_EQ(r.error().text(), "protocol error: response larger than 4096 bytes") << c.name;
    }
  }
}

TEST_F(HttpGet, AnnouncedOversizeFailsBeforeTheBody) {
  // The body never comes: only refusing on the announced length can end this early.
  HttpReply reply;
  // Announces one byte more than the cap. Waiting for the body instead would end at the 30s limit
  // with a different error.
  reply.announced = 4194305;
  reply.body = "x";
  reply.stall_after = 0;
  server.on("/big", reply);
  auto r = master_test::run(rt, http_get(server.url("/big"), 2s, 4194304, 30s));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "protocol error: response larger than 4194304 bytes");
}

TEST_F(HttpGet, ErrorStatusesKeepTheFirst16384BodyBytes) {
  HttpReply page;
  page.status = 503;
  // Cycling through the alphabet makes the position visible, so a piece taken from the middle or
  // the end would not match. At 100000 bytes the page is also far past the 4096 cap given to get,
  // which must not turn an error page into a failure.
  for (int i = 0; i < 100000; ++i) page.body.push_back(static_cast<char>('a' + i % 26));
  server.on("/down", page);
  auto r = get(server.url("/down"));
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->status, 503);
  EXPECT_EQ(r->body, page.body.substr(0, 16384));
  // into_success is called on a moved response, so the checks on status and body have to come
  // before it.
  auto body = std::move(*r).into_success();
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.error().text(), "protocol error: HTTP 503 Service Unavailable");

  auto missing = get(server.url("/nothing"));
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing->status_text, "404 Not Found");
  EXPECT_EQ(std::move(*missing).into_success().error().detail(), "HTTP 404 Not Found");

  HttpReply odd;
  odd.status = 599;
  server.on("/odd", odd);
  EXPECT_EQ(get(server.url("/odd"))->status_text, "599 <unknown status code>");
}

TEST_F(HttpGet, FollowsThreeRedirectsButNotFour) {
  // From /r1 there are three hops, r2, r3 and r4, and the last one answers. Starting at /r0 adds a
  // fourth hop, and /loop never reaches an answer, so both run into the limit.
  server.on("/r1", HttpReply::redirect("/r2"));
  server.on("/r2", HttpReply::redirect("/r3", 301));
  server.on("/r3", HttpReply::redirect("/r4", 307));
  server.on("/r4", HttpReply::json("ok"));
  server.on("/r0", HttpReply::redirect("/r1", 308));
  server.on("/loop", HttpReply::redirect("/loop"));

  auto three = get(server.url("/r1"));
  ASSERT_TRUE(three.ok()) << three.error().text();
  EXPECT_EQ(three->body, "ok");

  for (const char* path : {"/r0", "/loop"}) {
    auto r = get(server.url(path));
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error().kind(), Error::Kind::Network);
    EXPECT_EQ(r.error().detail().rfind("error following redirect", 0), 0u) << r.error().text();
    // Error text may be shown or logged, so it must not contain the server's address and port.
    EXPECT_EQ(r.error().text().find("127.0.0.1:"), std::string::npos) << r.error().text();
  }
}

TEST_F(HttpGet, RefusesOtherSchemesAndBadUrls) {
  // The starting address is acceptable here, so the scheme has to be checked again for each
  // redirect target.
  server.on("/ftp", HttpReply::redirect("ftp://127.0.0.1/list"));
  auto redirected = get(server.url("/ftp"));
  ASSERT_FALSE(redirected.ok());
  EXPECT_EQ(redirected.error().detail().rfind("error following redirect", 0), 0u)
      << redirected.error().text();

  // The upper-case FILE shows that schemes are compared without regard to case.
  for (const char* url : {"ftp://127.0.0.1/list", "file:///etc/passwd", "FILE:///etc/hosts"}) {
    auto r = get(url);
    ASSERT_FALSE(r.ok()) << url;
    EXPECT_EQ(r.error().text(), "invalid input: only http and https URLs are supported") << url;
  }
  for (const char* url : {"not a url", "http://", "", "http://[::1/"}) {
    auto r = get(url);
    ASSERT_FALSE(r.ok()) << url;
    EXPECT_EQ(r.error().detail().rfind("invalid URL: ", 0), 0u) << r.error().text();
  }
  EXPECT_TRUE(server.requests().size() == 1u);
}

TEST_F(HttpGet, TransportFailuresAreNetworkErrorsWithoutTheUrl) {
  // Port 0 lets the system pick a free port. The acceptor closes at the end of the inner block,
  // which leaves a port number where nothing listens, so connecting is refused at once.
  std::uint16_t closed_port;
  {
    asio::io_context io;
    asio::ip::tcp::acceptor a(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
    closed_port = a.local_endpoint().port();
  }
  // The path and key are there to be missed: the exact comparison of the detail below fails if any
  // part of the URL leaks into it.
  std::string url = "http://127.0.0.1:" + std::to_string(closed_port) + "/secret-path?key=abc";
  auto r = get(url);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), Error::Kind::Network);
  EXPECT_EQ(r.error().detail(), "connection refused");
}

// Headers past the client's limit (a redirect to a huge address, an endless cookie) are told
// as what they are, not as the client's own shortage.
TEST_F(HttpGet, AnswerHeadersPastTheLimitAreToldAsTooLarge) {
  // One huge header, many small ones, and interim answers without end all pass the limit.
  server.on("/huge", HttpReply::redirect("/" + std::string(200 * 1024, 'a')));
  // Each header is tiny, but 20000 of them add up to roughly 370 thousand bytes, so a limit on
  // single headers would not be enough.
  HttpReply many;
  for (int i = 0; i < 20000; ++i) many.headers.emplace_back("X-Filler-" + std::to_string(i), "1");
  server.on("/many", many);
  HttpReply interim;
  interim.status = 100;
  // The line breaks inside the reason end the first header block early and start new ones. The
  // client thus reads a long run of 100 Continue answers, and the closing "200 OK" takes the
  // headers the fake server writes itself.
  interim.reason = "Continue\r\n";
  for (int i = 0; i < 20000; ++i) interim.reason += "\r\nHTTP/1.1 100 Continue\r\n";
  interim.reason += "\r\nHTTP/1.1 200 OK";
  server.on("/interim", interim);
  for (const char* path : {"/huge", "/many", "/interim"}) {
    SCOPED_TRACE(path);
    auto r = get(server.url(path));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().detail(), "the server's answer was too large") << r.error().text();
  }
}

// Each redirect's host is looked up by the runtime's lookups, not by the client.
TEST_F(HttpGet, RedirectHostsGoThroughTheLookups) {
  fakes::DnsServer dns;
  dns.add_host("moved.example", asio::ip::make_address("127.0.0.1"));
  // From here on the runtime asks the fake name server, the one place where moved.example exists.
  rt.lookups().configure(dns.lookups(10s));
  const auto port = std::to_string(server.port());
  server.on("/away", HttpReply::redirect("http://moved.example:" + port + "/here"));
  server.on("/here", HttpReply::json("moved"));
  server.on("/lost", HttpReply::redirect("http://lost.example:" + port + "/here"));

  auto r = get(server.url("/away"));
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->body, "moved");
  EXPECT_EQ(server.requests().back().header("Host"), "moved.example:" + port);

  // A name server that never answers ends the request by the lookups' own limit.
  dns.silent(true);
  // The request itself may last 600s, so a quick failure can come only from the 100ms given to the
  // lookups.
  rt.lookups().configure(dns.lookups(100ms));
  auto lost = get(server.url("/lost"), 4096, 600s);
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.error().detail().rfind("could not find lost.example", 0), 0u)
      << lost.error().text();
  // Names recorded by the fake server prove that both hosts went through it; a lookup made
  // elsewhere would leave no trace here.
  const auto asked = dns.questions();
  EXPECT_NE(std::find(asked.begin(), asked.end(), "moved.example"), asked.end());
  EXPECT_NE(std::find(asked.begin(), asked.end(), "lost.example"), asked.end());
}

TEST(HttpRedirect, RefusalsByScheme) {
  using qlm_core::master::HttpLimits;
  using qlm_core::master::redirect_refusal;
  HttpLimits own;
  // A redirect callback returns the refusal text, or nullopt to let the redirect go on. This one
  // refuses targets ending in "/no" and ignores the chain.
  own.redirect = [](const std::string& to, const std::vector<std::string>&) {
    return to.ends_with("/no") ? std::optional<std::string>("not there") : std::nullopt;
  };
  struct Case {
    const char* from;
    const char* to;
    std::size_t chain;
    const HttpLimits* limits;
    std::optional<std::string> refusal;
  } cases[] = {
      {"https://a.example/", "https://b.example/", 1, nullptr, std::nullopt},
      {"http://a.example/", "https://b.example/", 1, nullptr, std::nullopt},
      {"http://a.example/", "http://b.example/", 3, nullptr, std::nullopt},
      {"https://a.example/", "http://a.example/", 1, nullptr,
       "error following redirect: refused to leave https for plain http"},
      {"https://a.example/", "HTTP://a.example/", 1, &own,
       "error following redirect: refused to leave https for plain http"},
      {"http://a.example/", "ftp://a.example/", 1, nullptr,
       "error following redirect: only http and https addresses are followed"},
      {"http://a.example/", "http://b.example/", 4, nullptr,
       "error following redirect: more than 3 redirects"},
      {"http://a.example/", "http://b.example/", 9, &own, std::nullopt},
      {"http://a.example/", "http://b.example/no", 1, &own, "not there"},
  };
  const HttpLimits plain;
  for (const auto& c : cases) {
    // The chain repeats one address because its length is all that these cases depend on.
    const std::vector<std::string> chain(c.chain, c.from);
    EXPECT_EQ(redirect_refusal(c.from, c.to, chain, c.limits ? *c.limits : plain), c.refusal)
        << c.from << " -> " << c.to;
  }
}

TEST_F(HttpGet, TheOverallLimitEndsStalledRequests) {
  HttpReply midway;
  midway.body = std::string(1000, 'x');
  // The headers and 10 of 1000 bytes arrive, then nothing. A success body cut short like this is
  // reported as no response, just as if the server had never answered.
  midway.stall_after = 10;
  server.on("/stall", HttpReply::stall());
  server.on("/midway", midway);
  for (const char* path : {"/stall", "/midway"}) {
    auto r = get(server.url(path), 4096, 100ms);
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error(), Error::no_response()) << r.error().text();
  }
  // An error page cut short is still the answer, with what arrived of it.
  HttpReply broken;
  // The same cut with status 500 gives a successful Result holding the 10 bytes, because the
  // status already tells the caller what went wrong.
  broken.status = 500;
  broken.body = std::string(1000, 'e');
  broken.stall_after = 10;
  server.on("/broken", broken);
  auto r = get(server.url("/broken"), 4096, 100ms);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->status_text, "500 Internal Server Error");
  EXPECT_EQ(r->body, std::string(10, 'e'));
}

TEST_F(HttpGet, CancellingTheCallerAbortsTheTransfer) {
  server.on("/stall", HttpReply::stall());
  // Cancellation comes from outside the request: the wrapper gives up after 50ms, well before the
  // 2s passed to http_get, and an empty result means that the time ran out first.
  auto op = qlm_core::runtime::with_timeout(http_get(server.url("/stall"), 2s, 4096), 50ms);
  auto r = master_test::run(rt, std::move(op));
  EXPECT_FALSE(r.has_value());
  // The runtime joins its blocking pool on shutdown: a transfer that ignored the cancel
  // would keep this test waiting for ever.
  rt.shutdown();
}

TEST(HttpGetShutdown, ShuttingDownTheRuntimeAbortsAStalledTransfer) {
  HttpServer server;
  server.on("/stall", HttpReply::stall());
  // Leaked when the shutdown hangs, so the failure is reported instead of waiting for ever.
  auto* rt = new qlm_core::runtime::Runtime(1, 2);
  // Detached, so no caller waits for the request and nothing but the shutdown is there to end it.
  asio::co_spawn(rt->executor(), http_get(server.url("/stall"), 2s, 4096), asio::detached);
  while (server.requests().empty()) std::this_thread::sleep_for(5ms);
  // Shared with the thread below, which is detached and may outlive this test if the shutdown
  // hangs.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  std::thread([rt, done] {
    rt->shutdown();
    done->set_value();
  }).detach();
  // A failed assertion returns before the delete, so a hanging thread keeps a live runtime. Once
  // the future is ready, the thread has finished with the runtime and it can be deleted.
  ASSERT_EQ(finished.wait_for(60s), std::future_status::ready);
  delete rt;
}

TEST(HttpError, TimeoutsAreNoResponseAndUrlsAreRemoved) {
  using qlm_core::master::HttpClientError;
  // The timeout flag decides by itself: message and URL are dropped and the general no-response
  // error is returned.
  EXPECT_EQ(qlm_core::master::http_error(HttpClientError{true, "timed out", "http://a/"}),
            Error::no_response());
  // The URL is cut out wherever it stands in the message, query key included, which leaves the
  // empty brackets.
  auto e = qlm_core::master::http_error(
      HttpClientError{false, "error sending request for url (http://h/?key=K)", "http://h/?key=K"});
  EXPECT_EQ(e.text(), "network error: error sending request for url ()");
}

TEST(ReasonPhrase, StandardCodesAndUnknownOnes) {
  using qlm_core::master::reason_phrase;
  EXPECT_EQ(reason_phrase(200), "OK");
  EXPECT_EQ(reason_phrase(404), "Not Found");
  EXPECT_EQ(reason_phrase(429), "Too Many Requests");
  EXPECT_EQ(reason_phrase(599), "<unknown status code>");
  // Zero is no HTTP status, and takes the same fallback as an unassigned code such as 599.
  EXPECT_EQ(reason_phrase(0), "<unknown status code>");
}

}  // namespace
