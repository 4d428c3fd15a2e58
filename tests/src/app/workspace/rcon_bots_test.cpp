/*
 * Follows bot counts from an RCON status reply into the rows of the server list and into the texts
 * that tell what a restart would close. A helper puts a session into the connected state and hands
 * it a made-up reply, so no server is contacted. The global RCON state is shared with the window:
 * the test changes it, then reads the list and the window for the effect. The favourites must be
 * written before the window is made, because the rows are expected right after.
 */
#include <fstream>

#include "core/runtime/channel.h"
#include "fakes/rcon_status.h"
#include "model/list/server_list.h"
#include "state/browser/browser.h"
#include "state/rcon/rcon_state.h"
#include "support/servers_json.h"
#include "workspace_fixture.h"

namespace {

using state::rcon::RconState;
using state::rcon::SessionState;

// A connected session whose last status reply listed `bots` bots.
void status_with_bots(RconState& rcon, const std::string& address, int bots,
                      qlm_core::runtime::Sender<state::rcon::Job>& jobs) {
  const state::rcon::ServerRef server{"source:" + address, address, qlm_core::a2s::Engine::Source,
                                      false};
  auto& session = rcon.session_mut(server);
  session.state = SessionState::Connected;
  // The sender's receiving end is held by the test until it finishes, so the channel stays open
  // while the session is used.
  session.jobs = jobs;
  std::vector<fakes::StatusRow> rows;
  for (int i = 0; i < bots; ++i) rows.push_back({i + 1, "bot", "BOT"});
  // One human is in each reply, so a count of all the rows would give 3 instead of 2 for the first
  // server.
  rows.push_back({99, "human", "[U:1:1]"});
  // The session's current generation goes along with the reply, tying the output to this
  // connection.
  rcon.apply_output(
      state::rcon::Output{fakes::status_reply(fakes::StatusForm::Source, rows), {}, nullptr},
      server.id, session.generation, "status", false);
}

TEST_F(WorkspaceTest, RconStatusBotCountsReplaceTheListsCountsAndCountInRestartTexts) {
  const std::string address = "198.51.100.61:27015";
  std::ofstream(dir_ / "servers.json")
      << test_support::servers_json({address, "198.51.100.62:27015"});
  auto& ws = make(0);
  auto rcon = RconState::global();
  auto& list = ws.browser()->list(state::browser::SourceTab::Favorites).list();
  ASSERT_EQ(list.entries().size(), 2u);
  EXPECT_FALSE(list.live()[0].rcon_bots);

  auto [jobs, receiver] = qlm_core::runtime::make_channel<state::rcon::Job>();
  status_with_bots(*rcon, address, 2, jobs);  // the state notifies: the lists follow at once
  EXPECT_EQ(list.live()[0].rcon_bots, 2u);
  // An unset count means no status reply is known for the row. The zero expected further down is a
  // real answer, so the two must stay distinct.
  EXPECT_FALSE(list.live()[1].rcon_bots);
  EXPECT_EQ(ws.restart_closes(), std::vector<std::string>{"1 RCON session"});
  status_with_bots(*rcon, "198.51.100.62:27015", 0, jobs);
  EXPECT_EQ(list.live()[1].rcon_bots, 0u);
  EXPECT_EQ(ws.restart_closes(), std::vector<std::string>{"2 RCON sessions"});

  // Counts older than rconBotsFreshSec leave the rows at the next run of the timer.
  rcon->set_clock([] { return std::chrono::steady_clock::now() + std::chrono::hours(1); });
  // The refresh is called directly in place of its timer; with the clock an hour ahead, both
  // counts are stale.
  app::Workspace::refresh_rcon_bots(*ws.browser());
  EXPECT_FALSE(list.live()[0].rcon_bots);
  EXPECT_FALSE(list.live()[1].rcon_bots);

  rcon->disconnect("source:" + address);
  rcon->disconnect("source:198.51.100.62:27015");
  EXPECT_TRUE(ws.restart_closes().empty());
}

}  // namespace
