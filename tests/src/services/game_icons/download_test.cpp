/*
 * Checks fetch_limited, which downloads a URL into a string under a byte cap, against a fake HTTP
 * server with scripted replies. The fixture runs each download to its end on its own runtime and
 * turns a failure into its text. Tests change the shared client's request_timeout between calls to
 * suit the reply.
 */
#include "services/update/download.h"

#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>

#include "fakes/http_server.h"
#include "run.h"

namespace {

using fakes::HttpReply;
using fakes::HttpServer;
using services::update::download::Client;
using services::update::download::fetch_limited;
using namespace std::chrono_literals;

class FetchLimited : public ::testing::Test {
 protected:
  qlm_core::Result<std::string, services::update::download::FetchError> fetch(
      const std::string& url, std::uint64_t cap = 65536) {
    return icons_test::run(rt, fetch_limited(client, url, cap));
  }
  // A download that succeeds against expectation gives "(ok)", so the comparison fails with a
  // readable value.
  std::string error(const std::string& url, std::uint64_t cap = 65536) {
    auto r = fetch(url, cap);
    return r ? std::string("(ok)") : r.error().text;
  }
  // Declared first, hence destroyed last: the runtime outlives the server and the client.
  qlm_core::runtime::Runtime rt;
  HttpServer server;
  std::shared_ptr<Client> client = [] {
    auto c = std::make_shared<Client>();
    // Long enough for a busy machine; the stalls below shorten it.
    c->request_timeout = 10s;
    c->user_agent = "Tarvik/test (linux)";
    return c;
  }();
};

TEST_F(FetchLimited, TheCapHoldsWhetherTheLengthWasAnnouncedOrNot) {
  using F = HttpReply::Framing;
  // Only Length announces the size up front; with the other two the bytes must be counted as they
  // arrive. 65536 bytes meet the cap and pass, one more fails.
  for (F framing : {F::Length, F::Chunked, F::UntilClose}) {
    HttpReply exact;
    exact.body = std::string(65536, 'x');
    exact.framing = framing;
    server.on("/exact", exact);
    HttpReply over = exact;
    over.body += 'x';
    server.on("/over", over);
    auto got = fetch(server.url("/exact"));
    ASSERT_TRUE(got.ok()) << got.error().text;
    EXPECT_EQ(got->size(), 65536u);
    EXPECT_EQ(error(server.url("/over")), "the file is larger than expected");
  }
  EXPECT_EQ(server.requests().back().header("User-Agent"), "Tarvik/test (linux)");
}

TEST_F(FetchLimited, FailuresHaveTheirFixedTexts) {
  HttpReply empty;
  empty.status = 204;
  server.on("/empty", empty);
  HttpReply missing;
  missing.status = 404;
  missing.body = "not here";
  server.on("/missing", missing);
  server.on("/stall", HttpReply::stall());
  // Stalls partway through the body, so the time limit has to cover more than the wait for the
  // first answer.
  HttpReply mid;
  mid.body = std::string(1000, 'x');
  mid.stall_after = 10;
  server.on("/mid", mid);
  server.on("/loop", HttpReply::redirect(server.url("/loop")));

  auto got = fetch(server.url("/empty"));
  ASSERT_TRUE(got.ok());
  EXPECT_TRUE(got->empty());
  EXPECT_EQ(error(server.url("/missing")), "HTTP 404");
  // Short only for the two stalls, then restored so that a slow machine does not fail the later
  // requests.
  client->request_timeout = 300ms;
  EXPECT_EQ(error(server.url("/stall")), "the server did not answer in time");
  EXPECT_EQ(error(server.url("/mid")), "the server did not answer in time");
  client->request_timeout = 10s;
  EXPECT_EQ(error(server.url("/loop")),
            "the download was redirected somewhere updates may not come from");
  // An error answer whose body stalls is reported by its status at once, long before the
  // request's own limit.
  HttpReply stalled_error;
  stalled_error.status = 503;
  stalled_error.body = std::string(1000, 'x');
  stalled_error.stall_after = 10;
  server.on("/stalled-error", stalled_error);
  client->request_timeout = std::chrono::hours(1);
  EXPECT_EQ(error(server.url("/stalled-error")), "HTTP 503");
  client->request_timeout = 10s;

  // A port nobody listens on.
  asio::io_context io;
  // Port 0 lets the system pick a free port; closing the acceptor leaves nothing listening there.
  asio::ip::tcp::acceptor probe(io, {asio::ip::make_address("127.0.0.1"), 0});
  const auto port = probe.local_endpoint().port();
  probe.close();
  EXPECT_EQ(error("http://127.0.0.1:" + std::to_string(port) + "/x"),
            "could not connect to the download server");
  const std::string bad = error("notaurl");
  EXPECT_NE(bad, "(ok)");
  // The error text must not repeat the address it was given.
  EXPECT_EQ(bad.find("notaurl"), std::string::npos);
}

}  // namespace
