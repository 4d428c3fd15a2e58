/*
 * Checks when StatusFeed asks the server for a new status and when it passes one on. The feed gets
 * the selected server from a callback and hands each status to another, which records the id and
 * the number of players. Forwarding does not depend on visibility, while asking does. Requests are
 * counted at the fake server and deliveries in the recorded list, so the two can be told apart.
 */
#include "state/rcon/status_feed.h"

#include <gtest/gtest.h>

#include "fakes/rcon_source_server.h"
#include "fakes/rcon_status.h"
#include "rcon_fixture.h"

namespace {

using namespace rcon_test;
using state::rcon::StatusFeed;

constexpr const char* kFeedPassword = "feed-pw";

class StatusFeedTest : public RconTest {
 protected:
  void SetUp() override {
    // The base must run first: it builds the state that make() hands to the feed.
    RconTest::SetUp();
    server.set_output("status", fakes::status_reply(fakes::StatusForm::Source,
                                                    {{4, "Ann", "[U:1:4]"}, {5, "Bot", "BOT"}}));
  }
  long statuses() const {
    auto c = server.commands();
    return std::count(c.begin(), c.end(), "status");
  }
  std::unique_ptr<StatusFeed> make(bool visible) {
    // The fixture keeps ownership, so the deleter does nothing. The feed must therefore be gone
    // before the fixture is torn down; the tests hold it in a local variable.
    auto shared = std::shared_ptr<RconState>(rcon.get(), [](RconState*) {});
    return std::make_unique<StatusFeed>(
        shared, [this] { return selected; },
        [this](const std::string& id, const std::vector<state::rcon::status::StatusPlayer>& p) {
          sent.emplace_back(id, p.size());
        },
        visible);
  }

  fakes::RconSourceServer server{kFeedPassword};
  std::optional<std::string> selected;
  std::vector<std::pair<std::string, std::size_t>> sent;
};

TEST_F(StatusFeedTest, ForwardsEachNewStatusOnceWhateverTheTab) {
  const auto s = server_ref(server.address());
  selected = s.id;
  auto feed = make(false);
  ASSERT_TRUE(connect_and_settle(s, kFeedPassword));
  // The login's own status reaches the details although the Players tab is hidden.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], std::make_pair(s.id, std::size_t{2}));
  feed->forward_status();
  // Neither a direct step nor a change notice may deliver the same status twice.
  rcon->notify();
  EXPECT_EQ(sent.size(), 1u);

  // Hidden: the timer's step sends nothing.
  feed->tick();
  EXPECT_FALSE(session(s.id).status_in_flight);
  EXPECT_EQ(statuses(), 1);

  // Shown: one status at once; showing it again sends nothing more.
  feed->set_visible(true);
  EXPECT_TRUE(session(s.id).status_in_flight);
  feed->set_visible(true);
  pump_until([&] { return !session(s.id).status_in_flight; });
  EXPECT_EQ(statuses(), 2);
  EXPECT_EQ(sent.size(), 2u);

  // No selected server: neither step does anything.
  selected.reset();
  feed->tick();
  feed->forward_status();
  EXPECT_EQ(statuses(), 2);
  EXPECT_EQ(sent.size(), 2u);
}

TEST_F(StatusFeedTest, TheTimerRefreshesWhileShown) {
  const auto s = server_ref(server.address());
  selected = s.id;
  auto feed = make(true);
  ASSERT_TRUE(connect_and_settle(s, kFeedPassword));
  feed->set_second(std::chrono::milliseconds(1));  // 15 ms steps
  // One of the three is the login's status, so at least two come from the timer.
  EXPECT_TRUE(pump_until([&] { return statuses() >= 3; }));
  // Shortening the second speeds up the timer but leaves the reported interval alone.
  EXPECT_EQ(feed->interval(), std::chrono::seconds(15));
}

TEST_F(StatusFeedTest, AServerWithoutASessionGetsNoCommand) {
  selected = "source:127.0.0.1:9";
  auto feed = make(true);
  feed->tick();
  // Hiding first makes the next call a real change to shown, which would otherwise send a status
  // at once.
  feed->set_visible(false);
  feed->set_visible(true);
  EXPECT_EQ(rcon->session_count(), 0u);
  EXPECT_TRUE(sent.empty());
}

}  // namespace
