#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <future>

#include <condition_variable>
#include <mutex>
#include <set>

#include "core/runtime/runtime.h"
#include "fakes/dns_server.h"
#include "state/logs/tasks.h"

namespace {

using namespace std::chrono_literals;
using qlm_core::logs::listener::Filter;
using state::logs::lookup_hash;
using state::logs::lookup_list;
using state::logs::lookup_task;
using state::logs::LookupOrder;

class Lookup : public testing::Test {
 protected:
  void run(std::vector<std::string> list, std::uint64_t seq) {
    auto done = asio::co_spawn(
        rt.executor(), lookup_task(std::move(list), filter, order, seq, 300ms), asio::use_future);
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
    done.get();
  }
  std::optional<std::string> who(const std::string& ip, std::uint16_t port) {
    return filter->accept({asio::ip::make_address(ip), port}, std::nullopt);
  }

  qlm_core::runtime::Runtime rt;
  std::shared_ptr<Filter> filter = std::make_shared<Filter>();
  std::shared_ptr<LookupOrder> order = std::make_shared<LookupOrder>();
};

TEST_F(Lookup, LiteralsAreCanonicalAndUnresolvableNamesAreLeftOut) {
  order->newest = 1;
  run({"198.51.100.5:27015", "[::ffff:198.51.100.6]:27016", "nowhere.invalid:27015",
       "198.51.100.7:1", "198.51.100.7:2"},
      1);
  EXPECT_EQ(who("198.51.100.5", 27015), "198.51.100.5:27015");
  EXPECT_EQ(who("198.51.100.6", 27016), "[::ffff:198.51.100.6]:27016");
  // Another port of a known IP is that server's when it is the only one there.
  EXPECT_EQ(who("198.51.100.6", 5000), "[::ffff:198.51.100.6]:27016");
  EXPECT_EQ(who("198.51.100.7", 2), "198.51.100.7:2");
  EXPECT_EQ(who("198.51.100.7", 3), std::nullopt);  // two servers there: which one?
  EXPECT_EQ(filter->allowed_addrs().size(), 4u);
}

// Names whose name server never answers each end by the limit, all at once: the literals
// are installed and the names are left out, while every name was asked.
TEST_F(Lookup, NamesThatGetNoAnswerEndByTheirLimit) {
  fakes::DnsServer dns;
  dns.silent(true);
  rt.lookups().configure(dns.lookups(60s));
  std::vector<std::string> list = {"127.0.0.5:27015"};
  for (int i = 0; i < 40; ++i) list.push_back("g" + std::to_string(i) + ".example:27015");
  order->newest = 1;
  // The task's own limit (300 ms), far below the lookups' own, ends it.
  run(list, 1);
  EXPECT_EQ(who("127.0.0.5", 27015), "127.0.0.5:27015");
  EXPECT_EQ(filter->allowed_addrs().size(), 1u);
  EXPECT_TRUE(dns.wait_asked(40)) << dns.questions().size();
}

TEST_F(Lookup, AnOlderLookupThatEndsLastInstallsNothing) {
  order->newest = 2;
  run({"198.51.100.8:27015"}, 2);
  run({"198.51.100.9:27015"}, 1);
  EXPECT_EQ(who("198.51.100.8", 27015), "198.51.100.8:27015");
  EXPECT_EQ(who("198.51.100.9", 27015), std::nullopt);
}

TEST_F(Lookup, ListsAreSortedUniqueAndCappedAndHashedByContent) {
  std::vector<std::string> many;
  for (int i = 0; i < 10050; ++i) many.push_back("h" + std::to_string(100000 + i) + ":1");
  many.push_back("h100000:1");
  auto list = lookup_list(many);
  ASSERT_EQ(list.size(), 10000u);
  EXPECT_EQ(list.front(), "h100000:1");
  EXPECT_EQ(list.back(), "h109999:1");
  EXPECT_EQ(lookup_hash(lookup_list({"b:1", "a:1"})),
            lookup_hash(lookup_list({"a:1", "b:1", "a:1"})));
  EXPECT_NE(lookup_hash({"a:1"}), lookup_hash({"a:2"}));
  EXPECT_NE(lookup_hash({"ab:1"}), lookup_hash({"a", "b:1"}));
  // SipHash-1-3 with zero keys, as an independent implementation computes it.
  EXPECT_EQ(lookup_hash({}), 0xbd60acb658c79e45ULL);
  EXPECT_EQ(lookup_hash({"a:1", "b:1"}), 0x8be5cb15d874d312ULL);
}

}  // namespace
