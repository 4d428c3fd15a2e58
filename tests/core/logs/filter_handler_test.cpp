/*
 * Feeds hand-made datagrams straight into the log handler, with no socket and a made-up monotonic
 * time, and checks what comes out. A datagram passes the size, sender, form, secret and rate
 * checks, then is split into lines that are parsed and queued as records. Tests see the result
 * through the counters and the queue, both held in Shared, while the server table and secrets live
 * in a Filter that outlasts each reset. The last tests call the filter and the UTF-8 cleaner
 * directly.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "core/logs/filter.h"
#include "core/logs/handler.h"
#include "core/logs/text.h"
#include "fakes/log_sender.h"

using namespace qlm_core::logs;
using namespace qlm_core::logs::listener;
using namespace std::chrono_literals;
using fakes::LogSender;
using Endpoint = asio::ip::udp::endpoint;

namespace {

Endpoint ep(const char* ip, std::uint16_t port) {
  return {asio::ip::make_address(ip), port};
}

// Beta and beta2 share an IP and differ only in port, while alpha has its IP to itself; the
// attribution tests rest on this. The stranger is never put in the server table.
const Endpoint kAlpha = ep("127.0.0.2", 27015);
const Endpoint kBeta = ep("127.0.0.3", 27015);
const Endpoint kBetaTwo = ep("127.0.0.3", 27016);
const Endpoint kStranger = ep("127.0.0.9", 27015);

class HandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    filter->set_servers({{kAlpha, "alpha"}, {kBeta, "beta"}, {kBetaTwo, "beta2"}});
    reset(10000, 200, 1000);
  }
  // Starts over with zero counters, an empty queue and full token buckets. The filter is kept, so
  // secrets and servers set earlier in a test still apply after a reset. Shared has to be made
  // first because the handler is built on it.
  void reset(std::size_t queue, std::uint32_t rate, std::uint32_t burst) {
    shared = std::make_shared<Shared>(filter, queue);
    handler = std::make_unique<DatagramHandler>(shared, rate, burst, t0);
  }
  // The offset counts from t0, not from the previous datagram, so two calls with 5ms happen at the
  // same moment.
  void feed(const std::string& bytes, const Endpoint& from, MonoClock::duration at = 0s) {
    handler->handle_datagram(bytes, from, t0 + at);
  }
  std::vector<Record> drain() { return shared->try_batch(100000); }

  const MonoClock::time_point t0 = MonoClock::time_point() + 1000h;
  std::shared_ptr<Filter> filter = std::make_shared<Filter>();
  std::shared_ptr<Shared> shared;
  std::unique_ptr<DatagramHandler> handler;
};

TEST_F(HandlerTest, EveryDatagramEndsInItsCounter) {
  // The prefixes are strings of their own because a hex escape takes in every hex digit after it:
  // written in one literal, the A of "A1234" would become part of the last \xFF.
  const std::string ff("\xFF\xFF\xFF\xFF", 4);
  const std::string fe("\xFE\xFF\xFF\xFF", 4);
  struct Case {
    const char* name;
    std::string bytes;
    Endpoint from;
    ListenerStats expect;
  };
  // Counters left out of an expectation are zero and the whole struct is compared, so a datagram
  // counted in a second place fails too. The cases also fix the order of the checks: an oversized
  // datagram from a stranger is malformed, not rejected, and a stranger's query reply is rejected,
  // not taken for a keep-alive reply. The framing adds 8 bytes, so 4088 letters land exactly on
  // the 4096 limit. A blank line raises nothing but the received count.
  const Case cases[] = {
      {"4096 bytes", LogSender::plain(std::string(4088, 'a')), kAlpha, {.received = 1, .lines = 1}},
      {"4097 bytes from a stranger",
       LogSender::plain(std::string(4089, 'a')),
       kStranger,
       {.received = 1, .malformed = 1, .oversize = 1}},
      {"stranger", LogSender::plain("hi"), kStranger, {.received = 1, .rejected = 1}},
      {"stranger's a2s reply", fe, kStranger, {.received = 1, .rejected = 1}},
      {"info reply", ff + "I anything", kAlpha, {.received = 1, .keepalive_replies = 1}},
      {"goldsrc info reply", ff + "m", kAlpha, {.received = 1, .keepalive_replies = 1}},
      {"challenge", ff + "A1234", kAlpha, {.received = 1, .keepalive_replies = 1}},
      {"split reply header alone", fe, kAlpha, {.received = 1, .keepalive_replies = 1}},
      {"split reply", fe + "xyz", kAlpha, {.received = 1, .keepalive_replies = 1}},
      {"header alone", ff, kAlpha, {.received = 1, .malformed = 1}},
      {"three bytes", "\xFF\xFF\xFF", kAlpha, {.received = 1, .malformed = 1}},
      {"not a log form", ff + "Zzz", kAlpha, {.received = 1, .malformed = 1}},
      {"secret with a letter",
       LogSender::with_secret("12a", "L x"),
       kAlpha,
       {.received = 1, .malformed = 1}},
      {"invalid utf-8", LogSender::plain("caf\xC3 \xFF!"), kAlpha, {.received = 1, .lines = 1}},
      {"short form", LogSender::short_form("L hi"), kAlpha, {.received = 1, .lines = 1}},
      {"blank line", LogSender::plain("   "), kAlpha, {.received = 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset(10000, 200, 1000);
    feed(c.bytes, c.from);
    EXPECT_EQ(shared->stats(), c.expect);
  }
}

TEST_F(HandlerTest, SecretsMustMatchByteForByte) {
  // The blanks around the stored secret are trimmed, since plain "1234" is accepted below. What
  // remains is compared as text, not as a number: "01234" fails. "-1234" counts as rejected, not
  // as malformed.
  filter->set_secret("alpha", " 1234\t");
  struct Case {
    std::string bytes;
    Endpoint from;
    bool accepted;
  };
  const Case cases[] = {
      {LogSender::plain("L x"), kAlpha, false},
      {LogSender::short_form("L x"), kAlpha, false},
      {LogSender::with_secret("1234", "L x"), kAlpha, true},
      {LogSender::with_secret("01234", "L x"), kAlpha, false},
      {LogSender::with_secret("4321", "L x"), kAlpha, false},
      {LogSender::with_secret("-1234", "L x"), kAlpha, false},
      // A server without a secret takes datagrams with or without one.
      {LogSender::with_secret("999", "L x"), kBeta, true},
      {LogSender::plain("L x"), kBeta, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    reset(10000, 200, 1000);
    feed(c.bytes, c.from);
    EXPECT_EQ(shared->stats().lines, c.accepted ? 1u : 0u);
    EXPECT_EQ(shared->stats().rejected, c.accepted ? 0u : 1u);
  }
  // A secret of blanks alone trims to nothing and lifts the requirement, so a datagram without a
  // secret passes again.
  filter->set_secret("alpha", "   ");
  reset(10000, 200, 1000);
  feed(LogSender::plain("L x"), kAlpha);
  EXPECT_EQ(shared->stats().lines, 1u);
}

TEST_F(HandlerTest, AttributesSendersSharingAnIp) {
  filter->set_secret("beta", "111");
  filter->set_secret("beta2", "222");
  const Endpoint beta_other = ep("127.0.0.3", 27099);
  const Endpoint alpha_other = ep("127.0.0.2", 30000);
  struct Case {
    const char* name;
    std::string bytes;
    Endpoint from;
    std::optional<std::string> key;
  };
  // An exact address and port picks the server directly. From another port of a shared IP only the
  // secret can tell the servers apart, so 222 leads to beta2 and a missing or unknown secret is
  // rejected. Where an IP has a single server, the port does not matter.
  const Case cases[] = {
      {"exact address", LogSender::with_secret("111", "L x"), kBeta, "beta"},
      {"exact second address", LogSender::with_secret("222", "L x"), kBetaTwo, "beta2"},
      {"other port, no secret", LogSender::plain("L x"), beta_other, std::nullopt},
      {"other port, unknown secret", LogSender::with_secret("333", "L x"), beta_other,
       std::nullopt},
      {"other port, second server's secret", LogSender::with_secret("222", "L x"), beta_other,
       "beta2"},
      {"single server at an ip, any port", LogSender::plain("L x"), alpha_other, "alpha"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset(10000, 200, 1000);
    feed(c.bytes, c.from);
    auto records = drain();
    if (!c.key) {
      EXPECT_TRUE(records.empty());
      EXPECT_EQ(shared->stats().rejected, 1u);
      continue;
    }
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].server, *c.key);
    // The record keeps the address the datagram really came from, not the one configured for the
    // server.
    EXPECT_EQ(records[0].sender, c.from);
  }
  // A secret stored under the sender's own address text applies to it.
  filter->set_secret("127.0.0.3:27099", "444");
  reset(10000, 200, 1000);
  feed(LogSender::with_secret("444", "L x"), beta_other);
  // Once the sender's address has its own secret, the shared-IP lookup no longer applies to it:
  // 222 led to beta2 from this port before and is now refused, which leaves one record.
  feed(LogSender::with_secret("222", "L x"), beta_other);
  auto records = drain();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].server, "127.0.0.3:27099");
}

// With no secret on either server, nothing can tell which of the two sent a datagram from a third
// port, and a secret in the datagram does not help.
TEST_F(HandlerTest, SendersWithoutSecretsSharingAnIpNeedOneFromOtherPorts) {
  reset(10000, 200, 1000);
  feed(LogSender::plain("L x"), ep("127.0.0.3", 27099));
  feed(LogSender::with_secret("5", "L x"), ep("127.0.0.3", 27099));
  EXPECT_EQ(shared->stats().rejected, 2u);
  EXPECT_TRUE(drain().empty());
}

// At 200 tokens a second one token returns every 5 ms, and the burst of 1000 is spent at t0. So at
// 5 ms the first of two datagrams passes and the second is limited, and at 10 ms one more token is
// there.
TEST_F(HandlerTest, TokenBucketPerIp) {
  for (int i = 0; i < 1000; ++i) feed(LogSender::plain("L x"), kAlpha);
  feed(LogSender::plain("L x"), ep("127.0.0.2", 4000));  // same IP, other port
  EXPECT_EQ(shared->stats().lines, 1000u);
  EXPECT_EQ(shared->stats().rate_limited, 1u);
  feed(LogSender::plain("L x"), kBeta);  // another IP has its own bucket
  feed(LogSender::plain("L x"), kAlpha, 5ms);
  feed(LogSender::plain("L x"), kAlpha, 5ms);
  EXPECT_EQ(shared->stats().lines, 1002u);
  EXPECT_EQ(shared->stats().rate_limited, 2u);
  // One token pays for a whole datagram however many lines it holds.
  feed(LogSender::plain("L a\nL b\nL c"), kAlpha, 10ms);
  EXPECT_EQ(shared->stats().lines, 1005u);
}

TEST_F(HandlerTest, RateZeroGivesBurstUntilPruned) {
  reset(10000, 0, 2);
  for (int i = 0; i < 3; ++i) feed(LogSender::plain("L x"), kAlpha, 1h);
  EXPECT_EQ(shared->stats().lines, 2u);
  EXPECT_EQ(shared->stats().rate_limited, 1u);
  // Pruning keeps buckets of allowed IPs and drops the others, at most once a minute.
  filter->set_servers({{kBeta, "beta"}});
  // Exactly 60 s after the handler's start is still too early to prune; at 61 s alpha's bucket
  // goes, since its IP is no longer allowed.
  handler->maybe_prune(t0 + 60s);
  EXPECT_EQ(handler->bucket_count(), 1u);
  handler->maybe_prune(t0 + 61s);
  EXPECT_EQ(handler->bucket_count(), 0u);
  filter->set_servers({{kAlpha, "alpha"}});
  // Alpha's new bucket starts full, so two of the three pass and the total goes from 2 to 4.
  // Without the prune, rate 0 would have kept it empty for good.
  for (int i = 0; i < 3; ++i) feed(LogSender::plain("L x"), kAlpha, 2h);
  EXPECT_EQ(shared->stats().lines, 4u);
}

TEST_F(HandlerTest, SplitsLinesAndKeepsTheirText) {
  const auto before = std::chrono::system_clock::now();
  feed(LogSender::plain("a\r\n\r\nb"), kAlpha);
  feed(LogSender::plain("  \t "), kAlpha);
  // The explicit length of 7 keeps the NUL and what follows it, which a plain literal would lose.
  // The NUL is then removed from the line while the outer spaces stay.
  feed(LogSender::plain(std::string("  x\0y  ", 7)), kAlpha);
  feed(LogSender::plain("bad \xF0\x9F\x98 end"), kAlpha);
  const auto after = std::chrono::system_clock::now();
  auto records = drain();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].line, "a");
  EXPECT_EQ(records[1].line, "b");
  // Lines of one datagram share one receive time. It comes from the system clock, not from the
  // made-up t0, hence the bounds taken before and after.
  EXPECT_EQ(records[0].received, records[1].received);
  EXPECT_GE(records[0].received, before);
  EXPECT_LE(records[0].received, after);
  EXPECT_EQ(records[2].line, "  xy  ");
  EXPECT_EQ(records[3].line, "bad \xEF\xBF\xBD end");
  EXPECT_EQ(shared->stats().lines, 4u);
}

TEST_F(HandlerTest, ParsesEventAndTime) {
  feed(LogSender::plain(
           "L 03/14/2024 - 21:05:09: \"<a>\"b<1><STEAM_1:0:5><CT>\" say \"hi <there>\"\n"),
       kAlpha);
  auto records = drain();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].time, (parse::Timestamp{2024, 3, 14, 21, 5, 9}));
  ASSERT_TRUE(records[0].event);
  auto* chat = std::get_if<parse::Chat>(&*records[0].event);
  ASSERT_TRUE(chat);
  // A player name may itself hold quotes and angle brackets, so the parser cannot stop at the
  // first of either.
  EXPECT_EQ(chat->player.name, "<a>\"b");
  EXPECT_EQ(chat->text, "hi <there>");
}

TEST_F(HandlerTest, FullQueueEvictsTheOldest) {
  reset(2, 200, 1000);
  for (const char* line : {"L 1", "L 2", "L 3"}) feed(LogSender::plain(line), kAlpha);
  // Lines are counted when they arrive, so the evicted one is in both lines and dropped.
  EXPECT_EQ(shared->stats().lines, 3u);
  EXPECT_EQ(shared->stats().dropped, 1u);
  auto records = drain();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].line, "L 2");
  EXPECT_EQ(records[1].line, "L 3");
}

// A started line right after the loading of the same map keeps its text but loses its event.
// Starting y after loading x is a change, and it also ends the wait for x, so the later start of x
// is reported as well.
TEST_F(HandlerTest, LoadingThenStartedSameMapIsOneChange) {
  auto map_event = [](const Record& r) -> std::optional<parse::Map> {
    if (!r.event) return std::nullopt;
    return std::get<parse::Map>(*r.event);
  };
  for (const char* line : {"Loading map \"x\"", "Started map \"x\"", "Loading map \"x\"",
                           "Started map \"y\"", "Started map \"x\""}) {
    feed(LogSender::plain(line), kAlpha);
  }
  // Another server's loading line does not touch alpha's.
  feed(LogSender::plain("Loading map \"z\""), kBeta);
  auto records = drain();
  ASSERT_EQ(records.size(), 6u);
  EXPECT_EQ(map_event(records[0]), (parse::Map{"x", false}));
  EXPECT_EQ(map_event(records[1]), std::nullopt);
  EXPECT_EQ(records[1].line, "Started map \"x\"");
  EXPECT_EQ(map_event(records[3]), (parse::Map{"y", true}));
  EXPECT_EQ(map_event(records[4]), (parse::Map{"x", true}));
}

TEST(Filter, TablesAndCanonicalAddresses) {
  Filter f;
  const auto mapped = ep("::ffff:127.0.0.5", 27015);
  // An IPv4 address mapped into IPv6 counts as the plain IPv4 one, so the first two entries are
  // the same address and two remain of three.
  f.set_servers({{mapped, "a"}, {ep("127.0.0.5", 27015), "b"}, {ep("127.0.0.5", 27016), "b"}});
  EXPECT_TRUE(f.allows_ip(asio::ip::make_address("127.0.0.5")));
  EXPECT_FALSE(f.allows_ip(asio::ip::make_address("::ffff:127.0.0.6")));
  // The later key wins for an address given twice; "b" is listed once for the IP.
  EXPECT_EQ(f.accept(ep("127.0.0.5", 27015), std::nullopt), "b");
  EXPECT_EQ(f.allowed_addrs().size(), 2u);
  EXPECT_EQ(canonical(mapped), ep("127.0.0.5", 27015));
  EXPECT_EQ(address_text(ep("2001:db8::1", 27015)), "[2001:db8::1]:27015");
  EXPECT_EQ(address_text(ep("192.0.2.7", 27015)), "192.0.2.7:27015");
}

TEST(Filter, KeepAliveAddressesAreCapped) {
  Filter f;
  std::vector<std::pair<Endpoint, std::string>> servers;
  for (std::uint16_t i = 0; i < 2000; ++i) {
    servers.push_back({ep("127.0.0.7", static_cast<std::uint16_t>(20000 + i)), std::to_string(i)});
  }
  f.set_servers(servers);
  EXPECT_EQ(f.allowed_addrs().size(), 1024u);
}

TEST(LossyUtf8, ReplacesInvalidSequences) {
  struct Case {
    std::string in, out;
  };
  const std::string r = "\xEF\xBF\xBD";
  // A sequence cut short gives one replacement for all its bytes, as with F0 9F 98. Bytes that can
  // never begin or continue a valid sequence are replaced one by one: an overlong form gives two,
  // a surrogate three, and a value above U+10FFFF four.
  const Case cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xC3", r},
      {"\xF0\x9F\x98x", r + "x"},
      {"\xC0\xAF", r + r},
      {"\xED\xA0\x80", r + r + r},
      {"\xF4\x90\x80\x80", r + r + r + r},
      {"\xFF\xFE", r + r},
      {std::string("a\0b", 3), "ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(lossy_utf8_without_nul(c.in), c.out);
}

}  // namespace
