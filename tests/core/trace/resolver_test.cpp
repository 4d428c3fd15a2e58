// The trace's resolver against a name server on loopback that answers what it likes.
#include <gtest/gtest.h>

#include <thread>

#include "core/trace/resolver.h"
#include "fakes/dns_server.h"

namespace {

using namespace qlm_core::trace;
using namespace std::chrono_literals;
using Record = fakes::DnsServer::Record;

// The two names below hold this address with its octets reversed. All three must change together,
// or the server's records won't match the lookup.
const auto kHop = asio::ip::make_address("198.18.2.1");
const char* kReverse = "1.2.18.198.in-addr.arpa";
const char* kOrigin = "1.2.18.198.origin.asn.cymru.com";

// Type 12 is PTR. Labels are passed separately instead of as one dotted name, so a test can put a
// dot or a NUL inside a label.
Record ptr(std::vector<std::string> labels) {
  return {12, std::move(labels), {}};
}
// Type 16 is TXT, with the whole text as a single string.
Record txt(std::string text) {
  return {16, {}, {std::move(text)}};
}

// The answer once the lookup ended, however long the machine takes.
Answer settled(Resolver& resolver, const asio::ip::address& address) {
  for (;;) {
    // The lookup doesn't block, so it is asked again until it is no longer pending. There is no
    // deadline here: the loop relies on the resolver ending the lookup itself, by an answer or its
    // own timeout.
    Answer a = resolver.lazy_lookup_with_asinfo(address);
    if (a.status != Answer::Status::Pending) return a;
    std::this_thread::sleep_for(5ms);
  }
}

std::unique_ptr<Resolver> start(const fakes::DnsServer& server, std::chrono::milliseconds timeout) {
  ResolverConfig config;
  config.timeout = timeout;
  auto r = Resolver::start_dns(config, {server.local()});
  // A failed expectation doesn't stop the function, so failure also returns null and the callers
  // must assert on the result before using it.
  EXPECT_TRUE(r);
  return r ? std::move(*r) : nullptr;
}

TEST(HostileResolver, OnlyHostNamesAndDigitAsNumbersAreKept) {
  // An empty list of names or no number means the reply was read but its content rejected. The
  // four labels of 63 bytes come to 255 with their three dots, just over the limit of 253. The AS
  // number of 256 digits shows that digits alone aren't enough, and a rejected name doesn't take a
  // usable one beside it along.
  struct Case {
    const char* what;
    std::vector<Record> records;
    std::vector<std::string> names;
    std::optional<std::string> asn;
  } cases[] = {
      {"escapes, line feed, override and NUL inside labels",
       {ptr({"evil\x1b[31mred\x1b[0m", "line\nbreak", "\xe2\x80\xaertl", std::string("\0nul", 4),
             "host"}),
        txt("AShello | 198.18.2.0/24 | ZZ | test | 2020-01-01")},
       {},
       std::nullopt},
      {"a dot inside a label", {ptr({"a.b", "test"})}, {}, std::nullopt},
      {"longer than 253 bytes",
       {ptr({std::string(63, 'a'), std::string(63, 'b'), std::string(63, 'c'),
             std::string(63, 'd')})},
       {},
       std::nullopt},
      {"a hostile name beside a host name",
       {ptr({"bad name", "test"}), ptr({"r1", "route-1", "test"}),
        txt(std::string(256, '6') + " | 198.18.2.0/24 | ZZ | test | 2020-01-01")},
       {"r1.route-1.test"},
       std::nullopt},
      {"the root name", {ptr({})}, {}, std::nullopt},
      {"the root name beside a host name",
       {ptr({}), ptr({"r1", "test"})},
       {"r1.test"},
       std::nullopt},
      {"a plain name and number",
       {ptr({"r1", "test"}), txt("64500 | 198.18.2.0/24 | ZZ | test | 2020-01-01")},
       {"r1.test"},
       "64500"},
  };
  for (const auto& c : cases) {
    fakes::DnsServer server;
    // Files each record under the name the resolver will ask for: PTR under the reverse name, TXT
    // under the origin name.
    for (const auto& r : c.records) server.add(r.type == 12 ? kReverse : kOrigin, r);
    auto resolver = start(server, 5s);
    ASSERT_TRUE(resolver);
    const Answer a = settled(*resolver, kHop);
    // Rejected content must still end the lookup as answered. The timeout of five seconds leaves a
    // slow machine room to get there.
    EXPECT_NE(a.status, Answer::Status::Timeout) << c.what;
    EXPECT_EQ(a.names, c.names) << c.what;
    EXPECT_EQ(a.as ? std::optional(a.as->asn) : std::nullopt, c.asn) << c.what;
  }
}

TEST(HostileResolver, RepliesFromElsewhereOrForAnotherQuestionAreDropped) {
  struct Case {
    const char* what;
    bool elsewhere;
    const char* question;
  } cases[] = {
      {"another port of the server's address", true, ""},
      {"another question", false, "2.2.18.198.in-addr.arpa"},
  };
  for (const auto& c : cases) {
    fakes::DnsServer server;
    // The record itself is good, so where the reply comes from or which question it repeats is
    // what must get it dropped.
    server.add(kReverse, ptr({"r1", "test"}));
    server.answer_from_elsewhere(c.elsewhere);
    server.answer_for(c.question);
    // These lookups are meant to time out, so a short limit keeps each case brief.
    auto resolver = start(server, 300ms);
    ASSERT_TRUE(resolver);
    const Answer a = settled(*resolver, kHop);
    // Proves that the query did reach the server. Without this, a resolver that never sent
    // anything would pass as well.
    EXPECT_FALSE(server.questions().empty()) << c.what;
    EXPECT_EQ(a.status, Answer::Status::Timeout) << c.what;
    EXPECT_TRUE(a.names.empty()) << c.what;
  }
}

}  // namespace
