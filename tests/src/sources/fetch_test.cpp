/*
 * Drives a server list through fetches whose events the test sends by hand, and checks which rows
 * appear, when ping rounds start and when the list goes idle. ScriptedSource hands over the sender
 * of the latest fetch; the test must wait for started() before it sends, then pump until the list
 * has taken the events in. Round sizes recorded by the source show how many rows were pinged and
 * in how many rounds. The last test uses the real history source instead.
 */
#include "source_test.h"
#include "sources/recent/recent_source.h"
#include "state/browser/list_fetch.h"

namespace {

using namespace servers_test;
using namespace sources_test;
using persist::layout::SourceTab;
using state::browser::ListFetch;
using state::servers::ServerListState;

class Fetch : public ListFixture {
 protected:
  std::unique_ptr<ServerListState> make(std::shared_ptr<sources::ListSource> s) {
    return ServerListState::remote(SourceTab::Internet, std::move(s), env(false), "empty");
  }
  bool applied(ServerListState& list, std::size_t rows) {
    // The count must match exactly, so leftover or duplicated rows make this fail.
    return pump_until([&] { return list.list().entries().size() == rows; });
  }
  std::shared_ptr<ScriptedSource> source = std::make_shared<ScriptedSource>();
};

TEST_F(Fetch, ChunksWithinOnePeriodAreOneBatch) {
  auto list = make(source);
  // Rows 900 to 902 come again in the second chunk, so a total of 1234 also shows that they are
  // not doubled.
  list->list().replace(entries(900, 3), *list->env().lookup);
  ListFetch::of(*list).fetch(true);
  EXPECT_TRUE(list->fetching());
  ASSERT_TRUE(source->started());
  // The events are sent back to back with no pumping between them, so the list takes them as one
  // batch of 500 + 500 + 234 rows.
  source->send(add(entries(0, 500)));
  source->send(add(entries(500, 500)));
  source->send(add(entries(1000, 234)));
  source->send(done());
  ASSERT_TRUE(pump_until([&] { return !list->fetching(); }));
  EXPECT_EQ(list->list().entries().size(), 1234u);
  EXPECT_TRUE(list->loaded());
  ASSERT_TRUE(pump_until([&] { return !source->round_sizes().empty(); }));
  EXPECT_EQ(source->round_sizes(), std::vector<std::size_t>{1234});
}

TEST_F(Fetch, LaterPeriodsAddAndTheRoundWaitsForDone) {
  auto list = make(source);
  // These old rows must be gone once the first chunk is applied; if they stayed, the list would
  // hold 503 rows and the wait for 500 would fail.
  list->list().replace(entries(900, 3), *list->env().lookup);
  ListFetch::of(*list).fetch(true);
  ASSERT_TRUE(source->started());
  source->send(add(entries(0, 500)));
  ASSERT_TRUE(applied(*list, 500));
  source->send(add(entries(500, 500)));
  ASSERT_TRUE(applied(*list, 1000));
  EXPECT_TRUE(list->fetching());
  // A thousand rows are already shown, yet no round has started, because Entries alone do not
  // trigger one.
  EXPECT_TRUE(source->round_sizes().empty());
  source->send(add(entries(1000, 234)));
  source->send(done());
  ASSERT_TRUE(pump_until([&] { return !source->round_sizes().empty(); }));
  EXPECT_EQ(list->list().entries().size(), 1234u);
  EXPECT_EQ(source->round_sizes(), std::vector<std::size_t>{1234});
}

TEST_F(Fetch, EachReplaceReplacesAndPingsStaleRows) {
  auto list = make(source);
  ListFetch::of(*list).fetch(false);
  ASSERT_TRUE(source->started());
  source->send(replace(entries(0, 2)));
  ASSERT_TRUE(applied(*list, 2));
  ASSERT_TRUE(pump_until([&] { return source->round_sizes().size() == 1; }));
  source->send(replace(entries(5, 3)));
  ASSERT_TRUE(pump_until([&] { return source->round_sizes().size() == 2; }));
  // Row 5 comes first, so rows 0 and 1 of the earlier Replace are gone.
  EXPECT_EQ(list->list().entries()[0].id, entries(5, 1)[0].id);
  source->send(done());
  ASSERT_TRUE(pump_until([&] { return source->round_sizes().size() == 3; }));
  // Each Replace starts a round at once, with 2 rows and then 3. Done adds another for the same 3,
  // none of which the scripted source has answered.
  EXPECT_EQ(source->round_sizes(), (std::vector<std::size_t>{2, 3, 3}));
  EXPECT_FALSE(list->fetching());
}

TEST_F(Fetch, FailureBecomesTheStatusAndTheListIdles) {
  auto list = make(source);
  ListFetch::of(*list).fetch(true);
  ASSERT_TRUE(source->started());
  source->send(add(entries(0, 4)));
  source->send(failed("Steam said no"));
  ASSERT_TRUE(pump_until([&] { return !list->fetching(); }));
  EXPECT_EQ(list->status_text(), "Steam said no");
  EXPECT_TRUE(list->loaded());
  EXPECT_EQ(list->list().entries().size(), 4u);
  source->close();
  // A round that must not happen can be checked only by giving it time to appear.
  pump_for(std::chrono::milliseconds(40));
  EXPECT_TRUE(source->round_sizes().empty());
  // The next fetch clears the status.
  ListFetch::of(*list).fetch(true);
  // Checked without pumping, so fetch() itself has to clear the old text.
  EXPECT_FALSE(list->status_text());
}

TEST_F(Fetch, RequestsDuringAFetchBecomeOneMoreForcedFetch) {
  auto list = make(source);
  auto& fetch = ListFetch::of(*list);
  fetch.fetch(false);
  fetch.fetch(true);
  fetch.fetch(false);
  // The first call starts a fetch and the other two merge into one waiting request. It stays
  // forced even though the last call passed false.
  EXPECT_EQ(fetch.pending_fetch(), true);
  ASSERT_TRUE(source->started());
  pump_for(std::chrono::milliseconds(10));
  EXPECT_EQ(source->fetch_count(), 1);
  // Dropping the sender ends the stream without Done, and that end is what starts the waiting
  // fetch.
  source->close();
  ASSERT_TRUE(source->started(2));
  EXPECT_TRUE(list->fetching());
  EXPECT_FALSE(fetch.pending_fetch());
  source->close();
  ASSERT_TRUE(pump_until([&] { return !list->fetching(); }));
  pump_for(std::chrono::milliseconds(30));
  // Three requests gave two fetches: the running one and a single follow-up.
  EXPECT_EQ(source->fetch_count(), 2);
  // Ended without Done and only Entries: loaded, no automatic round.
  EXPECT_TRUE(list->loaded());
  EXPECT_TRUE(source->round_sizes().empty());
}

TEST_F(Fetch, AFetchStartedRightAfterDoneIsNotEndedByTheOldStream) {
  auto list = make(source);
  auto& fetch = ListFetch::of(*list);
  // Asked again as soon as Done is applied: the first stream's end is still on its way.
  bool again = false;
  // The flag is set before fetch() is called, so a change signalled from inside that call, or by
  // the second Done, does not start yet another fetch.
  QObject::connect(list.get(), &ui::Entity::changed, list.get(), [&] {
    if (!again && list->loaded() && !list->fetching()) {
      again = true;
      fetch.fetch(true);
    }
  });
  fetch.fetch(false);
  ASSERT_TRUE(source->started());
  source->send(done());
  // The source holds one sender, so starting the second fetch drops the first one and closes its
  // stream. That late end must not mark the new fetch as finished.
  ASSERT_TRUE(source->started(2));
  EXPECT_TRUE(list->fetching());
  source->send(add(entries(0, 3)));
  ASSERT_TRUE(applied(*list, 3));
  EXPECT_TRUE(list->fetching());
  source->send(done());
  ASSERT_TRUE(pump_until([&] { return !list->fetching(); }));
}

TEST_F(Fetch, EmptyHistoryEmptiesTheListWithoutARound) {
  auto shared = std::make_shared<sources::recent::SharedRecent>();
  shared->recent = sources::recent::Recent::load(dir.path());
  auto history = std::make_shared<sources::recent::RecentSource>(shared);
  EXPECT_EQ(history->title(), "History");
  auto list = ServerListState::remote(SourceTab::History, history, env(false), "none");
  // The list starts with rows, so an empty history has to clear them and not just leave the list
  // alone.
  list->list().replace(entries(0, 2), *list->env().lookup);
  ListFetch::of(*list).fetch(true);
  ASSERT_TRUE(pump_until([&] { return list->loaded(); }));
  EXPECT_TRUE(list->list().entries().empty());
  EXPECT_FALSE(list->running());

  {
    // The history is changed under its shared mutex, and the block releases it before the next
    // fetch begins.
    std::lock_guard lock(shared->mutex);
    shared->recent.record(false, "127.0.0.1", qlm_core::a2s::Engine::GoldSrc, "Old", 5);
  }
  ListFetch::of(*list).fetch(true);
  ASSERT_TRUE(pump_until([&] { return list->list().entries().size() == 1u; }));
  // The address was recorded without a port, and 27015 was filled in.
  EXPECT_EQ(list->list().entries()[0].id, "goldsrc:127.0.0.1:27015");
  EXPECT_EQ(list->list().entries()[0].group, "Connected");
}

}  // namespace
