/*
 * Drives the players and rules panels with simulated clicks and keys, and checks what they show,
 * copy and send. Most tests put a panel in the fixture's window, hand the shared `details` object
 * an answer directly, call settle(), then read the panel's table, empty state, menu or message.
 * Two tests instead run a local fake A2S server, where firing the recorded waits starts each poll.
 * Commands go through a runner callback that notes what would be sent, so no RCON connection is
 * made. Pictures of many states are written beside the test program along the way.
 */
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QTest>

#include "core/a2s/query.h"
#include "details_fixture.h"
#include "fakes/a2s_server.h"
#include "fakes/rcon_status.h"
#include "kit/button/button.h"
#include "kit/empty_state/empty_state.h"
#include "kit/menu/context_menu.h"
#include "kit/menu/menu_row.h"
#include "kit/modal/modal.h"
#include "kit/table/table_header.h"
#include "kit/text_input/text_input.h"
#include "kit/text_input/text_input_view.h"
#include "panels/players/players_panel.h"
#include "panels/players/status_line.h"
#include "panels/rules/rules_panel.h"
#include "state/rcon/status/status.h"
#include "support/a11y_events.h"

namespace {

using namespace std::chrono_literals;
using details_test::DetailsTest;
using panels::players::CommandReply;
using panels::players::PlayersPanel;
using panels::rules::RulesPanel;
using state::details::DetailsAnswer;

// The folder sits beside the test binary, so the working directory does not matter. mkpath also
// succeeds when the folder already exists, which lets each picture call this again.
QString folder() {
  const QString path = QCoreApplication::applicationDirPath() + "/screenshots";
  QDir().mkpath(path);
  return path;
}

// Grabs the window instead of the panel, so that child widgets lying over the panel are in the
// picture too. The crop uses geometry(), which is relative to the parent, so a panel must be a
// direct child of the window, as place() makes it. A failed ASSERT here leaves this helper and not
// the calling test.
void save_panel(QWidget* widget, const QString& name) {
  const QImage image = widget->window()->grab(widget->geometry()).toImage();
  ASSERT_FALSE(image.isNull());
  EXPECT_TRUE(image.save(folder() + "/" + name + ".png")) << name.toStdString();
}

qlm_core::a2s::Player player(std::string name, std::int32_t score, double seconds) {
  qlm_core::a2s::Player p;
  p.name = std::move(name);
  p.score = score;
  p.duration = qlm_core::a2s::duration_from_seconds(seconds);
  return p;
}

// Builds the answer that the expected numbers below depend on. The scores are 12, 0, 30 and 12:
// Alice and carol tie, to show that equal scores keep their order, and the nameless player stands
// for one still connecting. The bot count is set in the information, as the players themselves
// carry no bot mark. With 120 generated rules the total is 121, because sv_gravity is added last;
// answer(3) gives 4 rules and answer(0) gives one.
DetailsAnswer answer(std::size_t rules = 120) {
  DetailsAnswer a;
  a.info.name = "Test";
  a.info.bots = 1;
  a.players = {player("Alice", 12, 3725.9), player("", 0, 5), player("Bob", 30, 61),
               player("carol", 12, 700)};
  std::map<std::string, std::string> r;
  for (std::size_t i = 0; i < rules; ++i) {
    // Indexes 0 to 11 become sv_cvar_100 to sv_cvar_111 and the rest mp_cvar_112 onwards, so a
    // filter on "sv_cvar" finds 12 rules. Starting at 100 keeps the numbers at three digits for
    // the default count.
    const std::string name = (i < 12 ? "sv_cvar_" : "mp_cvar_") + std::to_string(100 + i);
    // Indexes 0, 10, 20 up to 110 get the value TRUE, which is 12 of the 120. None of the names
    // contains "true", so a filter on that word can match by value alone.
    r[name] = i % 10 == 0 ? "TRUE" : std::to_string(i);
  }
  // This name has "sv_" but not "sv_cvar", so it stays out of the 12 rows of that filter and can
  // be found alone with "gravity".
  r["sv_gravity"] = "800";
  a.rules = std::move(r);
  return a;
}

// Adds two servers that are never asked, and helpers to place a panel and feed it answers. Tests
// that need real replies start their own fake server.
class PanelsTest : public DetailsTest {
 protected:
  void SetUp() override {
    DetailsTest::SetUp();
    // Never contacted: the details are applied by the test.
    open({{"192.0.2.10:27015"}, {"192.0.2.11:27015"}});
  }
  // Setting the parent hands the panel to the window, which is why the tests create panels with
  // new and never delete them. Qt hides a widget when its parent changes, so show() has to come
  // after setParent().
  void place(QWidget* panel) {
    panel->setParent(&window);
    panel->setGeometry(0, 0, 800, 600);
    panel->show();
    settle();
  }
  // apply_details() names no server, so the server is selected first and the answer counts for
  // that one. The default argument is built anew on each call, so moving it away does not affect
  // later calls.
  void show_answer(DetailsAnswer a = answer()) {
    select("192.0.2.10:27015");
    details->apply_details(std::move(a));
    settle();
  }
  static QPoint centre(const QRectF& r) { return r.center().toPoint(); }
  // Gives the panel the commands a commands.xml of this text holds.
  static void load_commands(PlayersPanel* panel, const char* xml) {
    // The parser returns a variant. If the text does not parse, std::get throws and the test fails
    // there, so a typing error in a test's XML cannot pass as an empty command list.
    auto parsed = state::rcon::commands::parse_commands_xml(xml);
    using state::rcon::commands::Loaded;
    panel->set_commands(std::make_shared<const Loaded>(
        Loaded{std::get<state::rcon::commands::Parsed>(parsed).options, {}}));
  }
  // The column is counted from zero. cell_rect() is in the header's own coordinates, and so the
  // click is sent to the header and not to the table.
  void click_header(kit::table::Table* table, std::size_t column) {
    auto* header = table->header();
    QTest::mouseClick(header, Qt::LeftButton, {}, header->cell_rect(column).center().toPoint());
    settle();
  }
  // Returns the names in the order shown: view() holds indexes into rows(), already sorted. These
  // are display names, so a player with an empty name appears as "(connecting)".
  std::vector<std::string> player_names() const {
    std::vector<std::string> out;
    const auto& t = details->players();
    for (auto i : t.view()) out.push_back(t.rows()[i].display_name);
    return out;
  }
};

// Walks one panel through its states in order: no server, loading, failed, loading again after
// Retry, then the table. The last step checks that a failure after a good answer is treated
// differently from a failure before one.
TEST_F(PanelsTest, PlayersEmptyStatesAndRetry) {
  select_none();
  auto* panel = new PlayersPanel(details.get(), browser.get());
  place(panel);
  ASSERT_NE(panel->empty_state_widget(), nullptr);
  EXPECT_EQ(panel->empty_state_widget()->objectName(), "players-empty");
  save_panel(panel, "players-no-server");

  select("192.0.2.10:27015");
  settle();
  EXPECT_EQ(panel->empty_state_widget()->objectName(), "players-loading");
  EXPECT_EQ(static_cast<kit::empty_state::EmptyState*>(panel->empty_state_widget())->title(),
            "Loading players…");

  details->apply_details(std::string("no response from server"));
  settle();
  // The widget is fetched again after the state change, and the object name tells which state it
  // stands for.
  auto* failed = static_cast<kit::empty_state::EmptyState*>(panel->empty_state_widget());
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->objectName(), "players-failed");
  EXPECT_EQ(failed->title(), "The server does not answer");
  save_panel(panel, "players-failed");
  auto* retry = failed->findChild<kit::button::Button*>("players-retry");
  ASSERT_NE(retry, nullptr);
  details->set_visible(true);
  // Waits recorded so far are dropped, so the list compared below holds just what is scheduled
  // from the click on Retry: a single wait of 150 ms.
  waits.entries.clear();
  QTest::mouseClick(retry, Qt::LeftButton, {}, retry->rect().center());
  settle();
  EXPECT_EQ(panel->empty_state_widget()->objectName(), "players-loading");
  EXPECT_EQ(waits.live(), (std::vector<std::chrono::milliseconds>{150ms}));
  details->set_visible(false);

  // The answer is applied by hand, so the wait that Retry scheduled is never fired.
  details->apply_details(answer());
  settle();
  EXPECT_EQ(panel->empty_state_widget(), nullptr);
  EXPECT_TRUE(panel->table()->isVisible());
  // The nameless player counts as a row too, hence 4.
  EXPECT_EQ(panel->table()->label(), "Players, 4 rows. Shift+F10 for actions.");
  EXPECT_EQ(panel->status_line()->summary(),
            "4 players · 1 bot (A2S) · connect RCON for user and Steam IDs");
  // A failed refresh keeps the table and tells in red.
  details->apply_details(std::string("protocol error: PacketBad"));
  settle();
  EXPECT_EQ(panel->status_line()->error_text(), "Last refresh failed: protocol error: PacketBad");
  // The label still says 4 rows: the rows from the last good answer outlive the failed refresh,
  // and the error goes to the status line.
  EXPECT_EQ(panel->table()->label(), "Players, 4 rows. Shift+F10 for actions.");
  save_panel(panel, "players-table");
}

// A server can answer the information query and stay silent on players. That must look different
// from an empty server, and it must not take the rules panel down with it.
TEST_F(PanelsTest, AServerThatAnswersInfoButNotThePlayerQuerySaysSo) {
  // Both panels must fit without overlapping: the players take the top 600 pixels, the rules go
  // from 620 to 820, and the window is 860 high.
  window.resize(1360, 860);
  auto* panel = new PlayersPanel(details.get(), browser.get());
  place(panel);
  auto* rules = new RulesPanel(details.get(), browser.get());
  place(rules);
  // place() has put this panel at the top left, over the players panel, so it is moved below it
  // here.
  rules->move(0, 620);
  rules->resize(800, 200);
  DetailsAnswer a = answer(3);
  a.players.clear();
  // This flag, not the empty list, leads to the missing state. With the list cleared and the flag
  // left alone, the table stays and says that no players are online, as a later test checks.
  a.players_answered = false;
  show_answer(std::move(a));
  auto* missing = static_cast<kit::empty_state::EmptyState*>(panel->empty_state_widget());
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->objectName(), "players-missing");
  EXPECT_EQ(missing->title(), "The server does not answer the player query");
  save_panel(panel, "players-no-player-query");
  // The rules came with the information and are shown.
  EXPECT_EQ(rules->empty_state_widget(), nullptr);
  // Its Retry, reached by the keyboard, asks again.
  auto* retry = missing->findChild<kit::button::Button*>("players-retry");
  ASSERT_NE(retry, nullptr);
  details->set_visible(true);
  // Focus is given with the tab reason to imitate a user who arrives by keyboard, and Return then
  // has to press the button.
  retry->setFocus(Qt::TabFocusReason);
  stroke(Qt::Key_Return);
  EXPECT_EQ(panel->empty_state_widget()->objectName(), "players-loading");
  details->set_visible(false);
  details->apply_details(answer());
  settle();
  EXPECT_EQ(panel->empty_state_widget(), nullptr);
}

// Plays the partly silent server over real sockets: first the player query fails, then everything,
// then all is well. The panel has to change its message at each step, not keep the first reason it
// found.
TEST_F(DetailsTest,
       APlayersTabThatSaidInfoButNoPlayersSaysTheServerDoesNotAnswerOnceItFallsSilent) {
  fakes::A2sServerConfig config;
  config.info.name = "Half answers";
  config.players_reply = fakes::A2sReply::Silent;
  fakes::A2sServer server(config, "127.0.0.9");
  ASSERT_TRUE(server.ok());
  // The time-out is set and saved before the server is opened, so that it is in force from the
  // first request.
  settings.detailsTimeoutMs = 300;  // the silent requests wait out the time-out
  save_settings();
  show(server.address());
  auto* panel = new PlayersPanel(details.get(), browser.get());
  panel->setParent(&window);
  panel->setGeometry(0, 0, 800, 400);
  panel->show();
  // Joins the object name and the title so that one comparison checks both. The cast of a null
  // widget gives null, so a panel that shows its table yields an empty string.
  auto title = [&] {
    auto* e = qobject_cast<kit::empty_state::EmptyState*>(panel->empty_state_widget());
    return e ? (e->objectName() + " " + e->title()).toStdString() : std::string();
  };
  // Fires the recorded wait that leads to the poll, then waits for the reply itself, which does
  // travel over a socket.
  ASSERT_TRUE(waits.fire());
  ASSERT_TRUE(wait_for([&] { return loaded(); }));
  settle();
  EXPECT_EQ(title(), "players-missing The server does not answer the player query");

  // The server stops answering altogether: the next poll fails, and the tab says so.
  config.info_reply = fakes::A2sReply::Silent;
  server.set_config(config);
  ASSERT_TRUE(waits.fire());
  // The error is the sign that the failed poll has ended. Checking the panel sooner would still
  // find the old state.
  ASSERT_TRUE(wait_for([&] { return details->refresh_error().has_value(); }));
  settle();
  EXPECT_EQ(title(), "players-failed The server does not answer");
  auto* failed = panel->empty_state_widget();
  ASSERT_NE(failed, nullptr);
  EXPECT_NE(failed->findChild<kit::button::Button*>("players-retry"), nullptr);

  // Back with players: the table.
  config.info_reply = fakes::A2sReply::Answer;
  // Both replies are turned back on, since the table needs the information as well as the players.
  config.players_reply = fakes::A2sReply::Answer;
  config.players = {{"Alice", 3, 12.0f}};
  server.set_config(config);
  ASSERT_TRUE(waits.fire());
  // There were no rows before, so one row can come only from the new answer.
  ASSERT_TRUE(wait_for([&] { return details->players().rows().size() == 1; }));
  settle();
  EXPECT_EQ(panel->empty_state_widget(), nullptr);
  EXPECT_TRUE(panel->table()->isVisible());
}

TEST_F(PanelsTest, PlayersHeaderClicksSortAndTheSelectionStays) {
  auto* panel = new PlayersPanel(details.get(), browser.get());
  place(panel);
  show_answer();
  // Before any click the order is by score, highest first: 30, 12, 12, 0. Alice stands before
  // carol because she comes first in the answer.
  EXPECT_EQ(player_names(), (std::vector<std::string>{"Bob", "Alice", "carol", "(connecting)"}));
  // Row 3 of the view is the nameless player. Cell 1 is the name, the same column number that
  // click_header() uses below.
  const auto cells = panel->render_cells(3, false);
  EXPECT_EQ(cells[1].colour, panels::players::kDetails.dim);  // "(connecting)" in grey
  // Select carol with the pointer.
  QTest::mouseClick(panel->table()->viewport(), Qt::LeftButton, {},
                    centre(panel->table()->row_rect(2).translated(
                        -QPointF(panel->table()->viewport()->geometry().topLeft()))));
  settle();
  // carol was in row 2 when clicked. The selection is kept as the player, so the sort below may
  // move her without losing it.
  EXPECT_EQ(details->players().selection(), "carol");
  click_header(panel->table(), 1);  // Player Name: A to Z, ignoring case; empty name first
  EXPECT_EQ(player_names(), (std::vector<std::string>{"(connecting)", "Alice", "Bob", "carol"}));
  // The new order puts carol in row 3, and the panel's selected row follows her there.
  EXPECT_EQ(panel->selected_row(), 3u);
  click_header(panel->table(), 2);  // Score: highest first
  EXPECT_TRUE(details->players().descending());
  EXPECT_EQ(player_names().front(), "Bob");
  click_header(panel->table(), 2);  // again: reversed, equal scores still in answer order
  EXPECT_EQ(player_names(), (std::vector<std::string>{"(connecting)", "Alice", "carol", "Bob"}));
  click_header(panel->table(), 4);  // ID: not sortable
  // The click on the ID column leaves the sort on column 2 as it was.
  EXPECT_EQ(details->players().sort_column(), 2);
  // Ctrl+C in the table copies the selected name.
  panel->focus_table();
  // After three sorts the copy still gives carol, who was selected before the first of them.
  key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "carol");
}

TEST_F(PanelsTest, PlayersRowMenuByRightClickShiftF10AndMenuKey) {
  auto* panel = new PlayersPanel(details.get(), browser.get());
  place(panel);
  show_answer();
  auto* viewport = panel->table()->viewport();
  // row_rect() is in table coordinates, but the click goes to the viewport, whose top left corner
  // lies elsewhere in the table. Without taking that offset away, the click would land lower than
  // intended and could hit another row.
  const auto row_point = [&](std::size_t row) {
    return centre(
        panel->table()->row_rect(row).translated(-QPointF(viewport->geometry().topLeft())));
  };
  QTest::mouseClick(viewport, Qt::RightButton, {}, row_point(1));
  settle();
  EXPECT_EQ(details->players().selection(), "Alice");  // the row is selected first
  auto* menu = panel->row_menu();
  ASSERT_NE(menu, nullptr);
  // This reference points into the open menu. It must not be used after Escape, when row_menu()
  // becomes null.
  const auto& items = menu->items();
  // Two copy entries, a separator and one line that stands in for the commands. Later checks rely
  // on the first command being at index 3.
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].label, "Copy name");
  EXPECT_FALSE(items[0].disabled);
  EXPECT_EQ(items[1].label, "Copy Steam ID");
  // No RCON status has been applied in this test, so there is no Steam ID to copy.
  EXPECT_TRUE(items[1].disabled);
  EXPECT_EQ(items[2].kind, kit::menu::MenuItem::Kind::Separator);
  EXPECT_EQ(items[3].label, "No player actions");
  EXPECT_TRUE(items[3].disabled);
  // A turned-off entry gives its reason in the place where other entries show their shortcut.
  EXPECT_EQ(items[3].shortcut, QString("commands.xml has no actions"));
  save_panel(panel, "players-row-menu");
  key(Qt::Key_Escape);
  settle();
  EXPECT_EQ(panel->row_menu(), nullptr);
  // Closing the menu gives the focus back to the table. The Shift+F10 below depends on it, as the
  // test does not focus the table again.
  EXPECT_TRUE(panel->table()->hasFocus());

  // Shift+F10 on the selected row; "Copy name" by Enter.
  key(Qt::Key_F10, Qt::ShiftModifier);
  settle();
  ASSERT_NE(panel->row_menu(), nullptr);
  // The menu opens with nothing chosen, so one Down reaches the first entry.
  key(Qt::Key_Down);
  key(Qt::Key_Return);
  settle();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "Alice");
  EXPECT_TRUE(panel->table()->hasFocus());

  // The menu key, on the connecting player: nothing to copy by name.
  QTest::mouseClick(viewport, Qt::LeftButton, {}, row_point(3));
  key(Qt::Key_Menu);
  settle();
  ASSERT_NE(panel->row_menu(), nullptr);
  // The row shows "(connecting)", but that is a display text and not a name, so it must not be
  // offered for copying.
  EXPECT_TRUE(panel->row_menu()->items()[0].disabled);
  key(Qt::Key_Escape);
  settle();
  // A loader warning is the hint.
  using state::rcon::commands::Loaded;
  // An empty command list together with one warning. The warning takes the place of the plain hint
  // about having no actions.
  panel->set_commands(
      std::make_shared<const Loaded>(Loaded{{}, {"commands.xml: unexpected </Option>"}}));
  key(Qt::Key_Menu);
  settle();
  ASSERT_NE(panel->row_menu(), nullptr);
  EXPECT_EQ(panel->row_menu()->items()[3].shortcut, QString("commands.xml: unexpected </Option>"));
  key(Qt::Key_Escape);
  settle();
  load_commands(panel,
                "<Commands><Option><Command>kickid %1</Command><ParamType>userid</ParamType>"
                "</Option></Commands>");
  key(Qt::Key_Menu);
  settle();
  // There are commands now, but no connected server has been set, so the single line changes to an
  // invitation to connect.
  EXPECT_EQ(panel->row_menu()->items()[3].label, "Connect RCON for kick / ban…");
  key(Qt::Key_Escape);
}

// Follows a command from its XML template to the text that is sent. The id is filled in from the
// RCON status, the choice waits for confirmation, and players without an id get their id commands
// turned off.
TEST_F(PanelsTest, PlayerCommandsFillInTheRowAndRunThroughTheConfirmation) {
  auto* panel = new PlayersPanel(details.get(), browser.get());
  place(panel);
  show_answer();
  // The same id links the status, the connected session and the sent command. If the ids differed,
  // the panel could not tell that the session belongs to the selected server.
  const std::string id = details->selected()->id;
  // The RCON status pairs Alice with user id 7 and a Steam ID; Bob stays unpaired.
  details->set_rcon_status(id, {{7, "Alice", "STEAM_0:1:2345", false, true}});
  settle();
  // The parameter type is written "userid" once and "UserID" once. Both mean the user id, as the
  // checks on Bob show: both entries are turned off for the same reason.
  load_commands(panel, R"(<Commands>
    <Option><DisplayName>Kick</DisplayName><Command>kickid %1</Command>
      <ParamType>userid</ParamType></Option>
    <Option><DisplayName>Ban</DisplayName><Command>banid %2 %1</Command>
      <ParamType>UserID</ParamType><SubOptions><CommandGroup><ParamValue>5</ParamValue>
      <Display>5 minutes</Display></CommandGroup></SubOptions></Option>
    <Option><DisplayName>Greet</DisplayName><Command>say hello %1</Command>
      <ParamType>name</ParamType></Option>
  </Commands>)");
  // The callback below reads this variable through a reference each time it is called. Giving it a
  // value later is enough to connect the session, with no further call on the panel.
  std::optional<panels::players::ConnectedServer> connected;
  panel->set_connected_server([&] { return connected; });
  std::vector<std::string> sent;
  // Notes the command and replies at once, before the runner returns. An empty reply marked as
  // successful becomes "Sent: ..." in the message.
  panel->set_runner([&](const std::string& server, const std::string& command,
                        std::function<void(CommandReply)> done) {
    sent.push_back(server + " " + command);
    done(CommandReply{true, ""});
  });
  auto* viewport = panel->table()->viewport();
  // The menu pointer is good until that menu closes, so each use opens a new one and takes the new
  // pointer.
  const auto open_menu_on = [&](std::size_t row) {
    const auto at =
        centre(panel->table()->row_rect(row).translated(-QPointF(viewport->geometry().topLeft())));
    QTest::mouseClick(viewport, Qt::RightButton, {}, at);
    settle();
    return panel->row_menu();
  };

  // Without a connected session the commands wait for RCON.
  auto* menu = open_menu_on(1);
  ASSERT_NE(menu, nullptr);
  // Without a session the three commands are folded into one line, so index 3 is the invitation
  // and not Kick.
  EXPECT_EQ(menu->items()[3].label, "Connect RCON for kick / ban…");
  key(Qt::Key_Escape);
  settle();

  connected = panels::players::ConnectedServer{id, "192.0.2.10:27015"};
  menu = open_menu_on(1);  // Alice
  ASSERT_NE(menu, nullptr);
  // Copy name, Copy Steam ID and the separator, then Kick, Ban and Greet. Ban is a submenu because
  // it has sub-options for its duration.
  ASSERT_EQ(menu->items().size(), 6u);
  EXPECT_EQ(menu->items()[3].label, "Kick");
  EXPECT_FALSE(menu->items()[3].disabled);
  EXPECT_EQ(menu->items()[4].kind, kit::menu::MenuItem::Kind::Submenu);
  EXPECT_EQ(menu->items()[5].label, "Greet");
  save_panel(panel, "players-command-menu");
  // Copy name, Copy Steam ID, then Kick: destructive, so it waits for Run.
  key(Qt::Key_Down);
  // Down skips the separator: the presses land on 0, 1 and 3. Copy Steam ID at index 1 is enabled
  // here because the status has given Alice an id.
  key(Qt::Key_Down);
  key(Qt::Key_Down);
  key(Qt::Key_Return);
  settle();
  ASSERT_TRUE(panel->pending());
  // The 7 from the status has replaced %1. The text is complete before the confirmation opens, so
  // what the user sees is what will be sent.
  EXPECT_EQ(panel->pending()->command, "kickid 7");
  EXPECT_TRUE(sent.empty());
  auto* run = panel->confirmation()->findChild<kit::button::Button*>("player-action-run");
  ASSERT_NE(run, nullptr);
  QTest::mouseClick(run, Qt::LeftButton, {}, run->rect().center());
  settle();
  EXPECT_EQ(sent, (std::vector<std::string>{id + " kickid 7"}));
  EXPECT_EQ(panel->message()->text, "Sent: kickid 7");

  // Bob has no user id: the id commands say why and run nothing; his name is fine.
  const auto names = player_names();
  const auto at = [&](const char* name) {
    return std::size_t(std::find(names.begin(), names.end(), name) - names.begin());
  };
  // Alice was found in row 1, so Bob's row is worked out from her position: his index is 0 and
  // hers is 1, which gives 1 + 0 - 1 = 0.
  menu = open_menu_on(1 + at("Bob") - at("Alice"));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(details->players().selection(), "Bob");
  EXPECT_TRUE(menu->items()[3].disabled);
  EXPECT_EQ(menu->items()[3].shortcut, QString("user id unknown (connect RCON)"));
  EXPECT_TRUE(menu->items()[4].disabled);  // the Ban submenu cannot target him
  EXPECT_EQ(menu->items()[4].shortcut, QString("user id unknown (connect RCON)"));
  // Greet takes the name and needs no user id, so it stays available for Bob.
  EXPECT_FALSE(menu->items()[5].disabled);
  key(Qt::Key_Escape);
  settle();
  // Still the one Kick of Alice: opening and closing Bob's menu has sent nothing.
  EXPECT_EQ(sent.size(), 1u);
}

// Guards against a key press that both chooses a command and confirms it. Enter must act on the
// button that has the focus, and the focus starts on Cancel.
TEST_F(PanelsTest, ACommandChosenByKeyAsksWithCancelFocusedAndEnterPressesTheFocusedButton) {
  window.resize(1360, 860);
  auto* panel = new PlayersPanel(details.get(), browser.get());
  place(panel);
  show_answer();
  const std::string id = details->selected()->id;
  details->set_rcon_status(id, {{7, "Alice", "STEAM_0:1:2345", false, true}});
  load_commands(panel,
                "<Commands><Option><DisplayName>Kick</DisplayName><Command>kickid %1</Command>"
                "<ParamType>userid</ParamType></Option></Commands>");
  panel->set_connected_server([&] {
    return panels::players::ConnectedServer{id, "192.0.2.10:27015"};
  });
  std::vector<std::string> sent;
  panel->set_runner([&](const std::string& server, const std::string& command,
                        std::function<void(CommandReply)> done) {
    sent.push_back(server + " " + command);
    done(CommandReply{true, ""});
  });
  QTest::mouseClick(panel->table()->viewport(), Qt::LeftButton, {},
                    centre(panel->table()->row_rect(1).translated(
                        -QPointF(panel->table()->viewport()->geometry().topLeft()))));
  settle();
  ASSERT_EQ(details->players().selection(), "Alice");
  // Opens the menu by key and chooses Kick with Alice selected. A failed ASSERT inside the lambda
  // leaves the lambda, not the test.
  const auto choose_kick = [&] {
    stroke(Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_NE(panel->row_menu(), nullptr);
    stroke(Qt::Key_Down);
    stroke(Qt::Key_Down);
    stroke(Qt::Key_Down);
    // Checked while the menu is still open, so a changed entry order fails here instead of sending
    // Return to the wrong entry.
    ASSERT_EQ(panel->row_menu()->items()[3].label, "Kick");
    stroke(Qt::Key_Return);  // chooses Kick: the confirmation opens under the key
    // Still pending: the Return that chose Kick has not also pressed a button of the confirmation
    // it opened.
    ASSERT_TRUE(panel->pending());
  };

  choose_kick();
  auto* cancel = panel->confirmation()->findChild<kit::button::Button*>("player-action-cancel");
  auto* run = panel->confirmation()->findChild<kit::button::Button*>("player-action-run");
  ASSERT_NE(cancel, nullptr);
  ASSERT_NE(run, nullptr);
  EXPECT_TRUE(cancel->hasFocus());
  // Having the focus is not enough: after a choice by key the focus mark must also be visible, so
  // the user can tell what Enter will do.
  EXPECT_TRUE(cancel->focus_visible());
  save_panel(&window, "players-confirm-by-key");
  // Enter on the focused Cancel sends nothing.
  stroke(Qt::Key_Return);
  EXPECT_FALSE(panel->pending());
  EXPECT_TRUE(sent.empty());
  // The next choose_kick() sends its keys without clicking first, so the focus has to be back on
  // the table.
  EXPECT_TRUE(panel->table()->hasFocus());

  // Tab shows the focus on Run; Enter runs the command once.
  choose_kick();
  stroke(Qt::Key_Tab);
  // Looked up again, because the first confirmation has been closed and the old pointer belonged
  // to it.
  run = panel->confirmation()->findChild<kit::button::Button*>("player-action-run");
  ASSERT_NE(run, nullptr);
  EXPECT_TRUE(run->hasFocus());
  EXPECT_TRUE(run->focus_visible());
  save_panel(&window, "players-confirm-run-focused");
  stroke(Qt::Key_Return);
  // One entry in the list: the Return that pressed Run has run the command once, and the cancelled
  // attempt before it has left nothing.
  EXPECT_EQ(sent, (std::vector<std::string>{id + " kickid 7"}));
  EXPECT_FALSE(panel->pending());
  EXPECT_TRUE(panel->table()->hasFocus());
}

// Calls choose_action() directly, without a menu, to test the confirmation rules alone:
// destructive commands wait, others run at once, and a later choice replaces an earlier one.
TEST_F(PanelsTest, DestructiveCommandsWaitForRunWithCancelFocused) {
  auto* panel = new PlayersPanel(details.get(), browser.get());
  place(panel);
  show_answer();
  std::vector<std::string> sent;
  // The runner reads this by reference, so later steps can change the reply without setting a new
  // runner.
  std::string reply = "";
  panel->set_runner([&](const std::string& id, const std::string& command,
                        std::function<void(CommandReply)> done) {
    sent.push_back(id + " " + command);
    done(CommandReply{true, reply});
  });
  // The arguments are the server id, the address to show, the player, the command and, last,
  // whether it is destructive. The id is what the runner receives; the address and the player
  // appear in the question.
  panel->choose_action("source:192.0.2.10:27015", "192.0.2.10:27015", "Alice", "kick \"Alice\"",
                       true);
  settle();
  ASSERT_NE(panel->confirmation(), nullptr);
  EXPECT_EQ(panel->confirmation()->panel()->objectName(), "confirm-player-action");
  EXPECT_EQ(panel->confirmation()->title(), "Run this command?");
  auto* cancel = panel->confirmation()->findChild<kit::button::Button*>("player-action-cancel");
  ASSERT_NE(cancel, nullptr);
  EXPECT_TRUE(cancel->hasFocus());
  auto* target =
      panel->confirmation()->findChild<panels::players::TextLine*>("player-action-target");
  EXPECT_EQ(target->text(), "For Alice on 192.0.2.10:27015, over RCON:");
  save_panel(&window, "players-confirm");
  QTest::mouseClick(cancel, Qt::LeftButton, {}, cancel->rect().center());
  settle();
  EXPECT_TRUE(sent.empty());
  EXPECT_FALSE(panel->pending());
  EXPECT_TRUE(panel->table()->hasFocus());

  // A second destructive choice replaces the first; Run sends only it, once.
  panel->choose_action("source:192.0.2.10:27015", "192.0.2.10:27015", "Alice", "kick 1", true);
  panel->choose_action("source:192.0.2.10:27015", "192.0.2.10:27015", "Bob", "ban 2", true);
  settle();
  auto* run = panel->confirmation()->findChild<kit::button::Button*>("player-action-run");
  ASSERT_NE(run, nullptr);
  QTest::mouseClick(run, Qt::LeftButton, {}, run->rect().center());
  settle();
  // "kick 1" is missing from the list: the second choice took its place, so it was neither sent
  // nor kept for later.
  EXPECT_EQ(sent, (std::vector<std::string>{"source:192.0.2.10:27015 ban 2"}));
  ASSERT_TRUE(panel->message());
  EXPECT_EQ(panel->message()->text, "Sent: ban 2");
  EXPECT_TRUE(panel->message_line()->isVisible());
  EXPECT_EQ(panel->message_line()->colour(), kit::style::palette::kGood);

  // Not destructive: at once; Escape closes a confirmation like Cancel.
  reply = "a\r\n\n b ";
  panel->choose_action("source:192.0.2.10:27015", "192.0.2.10:27015", "Bob", "say hi", false);
  // There is no settle() before this check: the command ran inside choose_action() and the fake
  // runner answered at once.
  EXPECT_EQ(panel->message()->text, "say hi: a · b");
  panel->choose_action("source:192.0.2.10:27015", "192.0.2.10:27015", "Bob", "slay 3", true);
  settle();
  key(Qt::Key_Escape);
  settle();
  EXPECT_FALSE(panel->pending());
  // The two are "ban 2" and "say hi". "slay 3" was closed with Escape and never reached the
  // runner.
  EXPECT_EQ(sent.size(), 2u);

  // Without a session the run fails with the exec error text, in red.
  panel->set_runner({});
  panel->run_command("source:192.0.2.10:27015", "kick 4");
  EXPECT_EQ(panel->message()->text, "kick 4: Not connected");
  settle();
  EXPECT_EQ(panel->message_line()->colour(), kit::style::palette::kError);
}

// A result belongs to the server it came from: it is hidden while another server is selected and
// comes back with its own. The reply is also one that arrived properly but says that the server
// refused the command.
TEST_F(PanelsTest, ACommandResultStaysWithItsServerAndARefusalIsAFailure) {
  auto* panel = new PlayersPanel(details.get(), browser.get());
  place(panel);
  show_answer();
  const std::string id = details->selected()->id;
  panel->set_runner(
      [&](const std::string&, const std::string&, std::function<void(CommandReply)> done) {
        // The flag says that the exchange worked, while the text is a refusal. The panel has to
        // judge by the text to show this in the error colour.
        done(CommandReply{true, "Unknown command \"kickid\"\n"});
      });
  panel->choose_action(id, "192.0.2.10:27015", "Alice", "kickid 12", true);
  settle();
  auto* run = panel->confirmation()->findChild<kit::button::Button*>("player-action-run");
  ASSERT_NE(run, nullptr);
  QTest::mouseClick(run, Qt::LeftButton, {}, run->rect().center());
  settle();
  EXPECT_EQ(panel->message_line()->text(), "kickid 12: Unknown command \"kickid\"");
  EXPECT_TRUE(panel->message_line()->isVisible());
  EXPECT_EQ(panel->message_line()->colour(), kit::style::palette::kError);
  save_panel(panel, "players-command-refused");

  // Another server shows no result of this one; coming back shows it again.
  select("192.0.2.11:27015");
  // The other server gets the same players, so what differs on screen is due to the server and not
  // to its list.
  details->apply_details(answer());
  settle();
  EXPECT_NE(details->selected()->id, id);
  EXPECT_FALSE(panel->message_line()->isVisible());
  save_panel(panel, "players-other-server");
  // Selects the first server again. No command is run in between, so the message shown next must
  // have been kept.
  show_answer();
  EXPECT_TRUE(panel->message_line()->isVisible());
  EXPECT_EQ(panel->message_line()->text(), "kickid 12: Unknown command \"kickid\"");
}

// Tests the conversion of a reply into a message without a window, so it is a plain TEST. A blank
// reply counts as success with nothing to tell; a reply that starts with the server's
// unknown-command wording counts as a failure even though the exchange worked.
TEST(CommandMessage, RepliesBecomeOneLine) {
  struct Case {
    CommandReply reply;
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {{true, ""}, "Sent: cmd", true},
      {{true, " \n\t\r\n"}, "Sent: cmd", true},
      {{true, "a\r\n\n b "}, "cmd: a · b", true},
      {{true, "one"}, "cmd: one", true},
      {{false, "Session closed"}, "cmd: Session closed", false},
      // The server refused the command: Source, then GoldSrc wording.
      {{true, "Unknown command \"kickid\"\n"}, "cmd: Unknown command \"kickid\"", false},
      {{true, "Unknown command: kickid\n"}, "cmd: Unknown command: kickid", false},
  };
  // The text and the flag are checked apart, because the flag decides the colour while the text
  // can look much the same for success and failure.
  for (const auto& c : cases) {
    const auto m = panels::players::command_message("cmd", c.reply);
    EXPECT_EQ(m.text, c.text);
    EXPECT_EQ(m.ok, c.ok);
  }
}

// Covers the rules filter from typing to clearing, then the copy menu. The counter shows matching
// and total rules while a filter is set, and the total alone without one.
TEST_F(PanelsTest, RulesFilterAsYouTypeEscapeTwiceAndCopyMenu) {
  select_none();
  auto* panel = new RulesPanel(details.get(), browser.get());
  place(panel);
  EXPECT_EQ(panel->empty_state_widget()->objectName(), "rules-empty");
  show_answer();
  ASSERT_EQ(panel->empty_state_widget(), nullptr);
  EXPECT_EQ(panel->counter()->text(), "121");
  int notes = 0;
  // Counts the change notices from `details`, so the test can tell a filter that changed the rows
  // from one that did not.
  ui::observe(details.get(), &window, [&] { ++notes; });
  // Ctrl+F in the panel focuses the filter.
  panel->focus_table();
  key(Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(panel->filter_view()->hasFocus());
  QTest::keyClicks(panel->filter_view(), "SV_CVAR");
  settle();
  // Typed in capitals, the filter still finds sv_cvar_100 to sv_cvar_111, which are 12 of the 121
  // rules.
  EXPECT_EQ(panel->counter()->text(), "12/121");
  EXPECT_EQ(panel->table()->label(), "Rules, 12 rows");
  save_panel(panel, "rules-filtered");
  // The same text in other capitals: same rows, no notification.
  const int before = notes;
  panel->filter()->set_text("sv_cvar");
  settle();
  EXPECT_EQ(notes, before);
  // The first Escape clears the text and leaves the focus in the field; the second one, on an
  // empty field, goes to the table. A single Escape must not do both.
  key(Qt::Key_Escape);
  settle();
  EXPECT_EQ(panel->filter()->text(), "");
  EXPECT_EQ(panel->counter()->text(), "121");
  EXPECT_TRUE(panel->filter_view()->hasFocus());
  key(Qt::Key_Escape);
  EXPECT_TRUE(panel->table()->hasFocus());

  // The value filter ignores case.
  panel->filter()->set_text("true");
  settle();
  // The count is the same 12 as before, but for other rows: these are the TRUE values, at 100,
  // 110, 120 and on to 210.
  EXPECT_EQ(panel->counter()->text(), "12/121");
  // One rule matches, so row 0 below is sure to be sv_gravity.
  panel->filter()->set_text("gravity");
  settle();
  // Right click: the rule is selected and its copy menu opens.
  auto* viewport = panel->table()->viewport();
  QTest::mouseClick(
      viewport, Qt::RightButton, {},
      centre(panel->table()->row_rect(0).translated(-QPointF(viewport->geometry().topLeft()))));
  settle();
  ASSERT_NE(panel->row_menu(), nullptr);
  const auto& items = panel->row_menu()->items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].label, "Copy as name \"value\"");
  EXPECT_TRUE(items[0].shortcut.has_value());
  EXPECT_EQ(items[1].label, "Copy name");
  EXPECT_EQ(items[2].label, "Copy value");
  // The first entry copies the name and the quoted value together, the same form that Ctrl+C gives
  // below.
  key(Qt::Key_Down);
  key(Qt::Key_Return);
  settle();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "sv_gravity \"800\"");
  EXPECT_TRUE(panel->table()->hasFocus());
  key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "sv_gravity \"800\"");

  // Hidden by the filter: no menu and nothing copied.
  QGuiApplication::clipboard()->setText("x");
  // sv_gravity is still the last rule chosen, but it does not match this filter. The keys must not
  // act on a row the user cannot see.
  panel->filter()->set_text("mp_");
  settle();
  EXPECT_FALSE(panel->selected_row());
  panel->focus_table();
  key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "x");
  key(Qt::Key_F10, Qt::ShiftModifier);
  EXPECT_EQ(panel->row_menu(), nullptr);
}

// Checks how values are ordered, and that a server which reports no rules is kept apart from one
// that does not report rules at all.
TEST_F(PanelsTest, RulesSortByValueAndTheMissingRulesState) {
  auto* panel = new RulesPanel(details.get(), browser.get());
  place(panel);
  DetailsAnswer a = answer(0);
  a.rules = std::map<std::string, std::string>{
      {"a", "100"}, {"b", "abc"}, {"c", "2"}, {"d", "0"}, {"e", "10"}};
  // Passed as a copy, because the test changes and applies the same answer twice more.
  show_answer(a);
  click_header(panel->table(), 1);
  std::vector<std::string> values;
  for (auto i : details->rules().view()) values.push_back(details->rules().rows()[i].value);
  // Numbers are compared by size and come before text. Compared as plain text, "10" and "100"
  // would come before "2".
  EXPECT_EQ(values, (std::vector<std::string>{"0", "2", "10", "100", "abc"}));
  click_header(panel->table(), 1);
  EXPECT_EQ(details->rules().rows()[details->rules().view().front()].value, "abc");

  // Answered with no rules: the empty table, not the empty state.
  a.rules = std::map<std::string, std::string>{};
  details->apply_details(a);
  settle();
  EXPECT_EQ(panel->empty_state_widget(), nullptr);
  EXPECT_EQ(panel->table()->label(), "Rules, 0 rows");
  // Not answered at all: the missing state with Retry.
  a.rules.reset();
  details->apply_details(a);
  settle();
  ASSERT_NE(panel->empty_state_widget(), nullptr);
  EXPECT_EQ(panel->empty_state_widget()->objectName(), "rules-missing");
  EXPECT_NE(panel->empty_state_widget()->findChild<kit::button::Button*>("rules-retry"), nullptr);
  save_panel(panel, "rules-missing");
}

// The table's accessible child that stands in for its rows, if any: its role and name.
std::pair<QAccessible::Role, QString> empty_child(kit::table::Table* table) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(table);
  if (!a || a->childCount() == 0) return {};
  QAccessibleInterface* last = a->child(a->childCount() - 1);
  if (!last || last->role() == QAccessible::Row || last->role() == QAccessible::Splitter ||
      last->role() == QAccessible::ColumnHeader) {
    return {};
  }
  return {last->role(), last->text(QAccessible::Name)};
}

// An empty table must say why it is empty, both on screen and to a screen reader, and must
// announce a changed name once without repeating an unchanged one. Players and rules are shown
// together so that one refresh can be checked on both.
TEST_F(PanelsTest, EmptyTablesSayWhyAndTellANewNameOnly) {
  window.resize(1360, 860);
  auto* players = new PlayersPanel(details.get(), browser.get());
  place(players);
  auto* rules = new RulesPanel(details.get(), browser.get());
  place(rules);
  rules->move(0, 620);
  rules->resize(800, 200);
  A11yEvents seen;
  DetailsAnswer a = answer(3);
  // The answered flag keeps its default, so this is a server without players and not one that
  // ignores the player query.
  a.players.clear();
  show_answer(a);

  // No one plays: the table stays, with its empty state over the body.
  EXPECT_EQ(players->empty_state_widget(), nullptr);
  EXPECT_EQ(players->table()->label(), "Players, 0 rows. Shift+F10 for actions.");
  auto* none = players->table()->empty_widget();
  ASSERT_NE(none, nullptr);
  EXPECT_TRUE(none->isVisible());
  EXPECT_EQ(none->objectName(), "table-empty");
  EXPECT_EQ(empty_child(players->table()),
            std::pair(QAccessible::Grouping, QString("No players online")));
  save_panel(players, "players-none-online");

  // A filter that matches no rule.
  rules->filter_view()->setFocus();
  QTest::keyClicks(rules->filter_view(), "no_such_rule");
  settle();
  EXPECT_EQ(rules->table()->label(), "Rules, 0 rows");
  ASSERT_NE(rules->table()->empty_widget(), nullptr);
  EXPECT_TRUE(rules->table()->empty_widget()->isVisible());
  EXPECT_EQ(empty_child(rules->table()),
            std::pair(QAccessible::Grouping, QString("No rules match")));
  save_panel(rules, "rules-no-match");

  // A refresh that changes nothing tells no new name; one with players tells it once.
  seen.clear();
  // The same answer again. The labels come out the same, so no change of name may be told.
  details->apply_details(a);
  settle();
  EXPECT_EQ(seen.count(players->table(), QAccessible::NameChanged), 0);
  EXPECT_EQ(seen.count(rules->table(), QAccessible::NameChanged), 0);
  a.players = {player("Alice", 1, 10), player("Bob", 2, 20)};
  details->apply_details(a);
  settle();
  // Going from 0 to 2 rows changes the label, and that must be told exactly once although several
  // rows arrive together.
  EXPECT_EQ(seen.count(players->table(), QAccessible::NameChanged), 1);
  EXPECT_EQ(players->table()->label(), "Players, 2 rows. Shift+F10 for actions.");
  // The pointer is still valid: the empty state is hidden when rows arrive, not removed.
  EXPECT_FALSE(players->table()->empty_widget()->isVisible());
  EXPECT_EQ(empty_child(players->table()), (std::pair<QAccessible::Role, QString>{}));
}

// Checks the focus for both kinds of user: the ring drawn on the table's edge, and the
// accessibility events that tell which row was reached.
TEST_F(PanelsTest, ThePlayersTableShowsWhereTheFocusIsAndTellsTheRowItMovesTo) {
  auto* panel = new PlayersPanel(details.get(), browser.get());
  place(panel);
  show_answer();
  auto* table = panel->table();
  // Tab from the field before it: the kit's ring goes round the table.
  other->setFocus();
  key(Qt::Key_Tab);
  ASSERT_TRUE(table->hasFocus());
  const QImage image = table->grab().toImage();
  const QColor ring(0xa1, 0xa1, 0xa1);
  // Three points on the edge are compared: the middle of the left side, the middle of the top, and
  // the bottom right corner. Together they touch all four sides, so a side covered by a child
  // widget would show up.
  EXPECT_EQ(image.pixelColor(0, image.height() / 2), ring);
  EXPECT_EQ(image.pixelColor(image.width() / 2, 0), ring);
  EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() - 1), ring);
  save_panel(panel, "players-focused");

  // Created after the Tab, so the events it holds come from the Down key and not from entering the
  // table.
  A11yEvents seen;
  key(Qt::Key_Down);
  ASSERT_TRUE(panel->selected_row());
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(table);
  const auto* focus = seen.last(table, QAccessible::Focus);
  ASSERT_NE(focus, nullptr);
  // The event names a child by its number. That child has to exist and carry the label of the
  // selected row, or a screen reader would read the wrong row.
  ASSERT_NE(a->child(focus->child), nullptr);
  EXPECT_EQ(a->child(focus->child)->text(QAccessible::Name),
            panel->row_label(*panel->selected_row()));
  const auto* selection = seen.last(table, QAccessible::Selection);
  ASSERT_NE(selection, nullptr);
  // The focus and the selection must point to the same child, since the arrow key moves both.
  EXPECT_EQ(selection->child, focus->child);
  // One selected row: no active descendant of its own.
  EXPECT_EQ(seen.count(table, QAccessible::ActiveDescendantChanged), 0);

  // A click takes the ring away.
  auto* viewport = table->viewport();
  QTest::mouseClick(
      viewport, Qt::LeftButton, {},
      centre(table->row_rect(0).translated(-QPointF(viewport->geometry().topLeft()))));
  settle();
  // The earlier picture is used here just for its height; the pixel comes from a new grab.
  EXPECT_NE(table->grab().toImage().pixelColor(0, image.height() / 2), ring);
}

// Every unnamed GoldSrc client is "Player". The status lists only the first of the two with
// its user id: whatever acts on a player's identity waits until the names differ, and a
// click or a key always selects the row it is on.
TEST_F(PanelsTest, PlayersOfOneNameAreChosenOneByOneAndOfferNoIdentityActions) {
  fakes::A2sServerConfig config;
  config.engine = qlm_core::a2s::Engine::GoldSrc;
  config.old_goldsrc_info = true;
  config.info.name = "Unnamed";
  config.info.players = 3;
  // The scores 7, 5 and 3 fix the order, with the two players of one name apart in rows 0 and 2. A
  // selection kept by name alone would then jump visibly to the wrong row.
  config.players = {{"Player", 7, 90}, {"Rex", 5, 80}, {"Player", 3, 70}};
  fakes::A2sServer server(config, "127.0.0.5");
  ASSERT_TRUE(server.ok()) << server.bind_error();
  show(server.address(), "goldsrc");
  auto* panel = new PlayersPanel(details.get(), browser.get());
  place(panel);
  ASSERT_TRUE(waits.fire());
  ASSERT_TRUE(wait_for([&] { return details->players().rows().size() == 3; }));
  const std::string id = details->selected()->id;
  // The status reply as the server prints it, handed over as the status feed does.
  const auto status = state::rcon::status::parse_status(
      fakes::status_reply(fakes::StatusForm::GoldSrc, {{12, "Player", "STEAM_0:0:12"}}));
  // Turns the parsed status into the form that `details` takes: user id, name, unique id, bot, and
  // whether a Steam ID was found.
  std::vector<state::details::RconPlayer> paired;
  for (const auto& p : status.players) {
    paired.push_back({p.user_id, p.name, p.unique_id, p.bot, p.steam_id.has_value()});
  }
  details->set_rcon_status(id, paired);
  settle();
  load_commands(panel, R"(<Commands>
    <Option><DisplayName>Kick</DisplayName><Command>kickid %1</Command>
      <ParamType>userid</ParamType></Option>
    <Option><DisplayName>Ban</DisplayName><Command>banid %2 %1</Command>
      <ParamType>UserID</ParamType><SubOptions><CommandGroup><ParamValue>5</ParamValue>
      <Display>5 minutes</Display></CommandGroup></SubOptions></Option>
    <Option><DisplayName>Slay</DisplayName><Command>amx_slay %1</Command>
      <ParamType>name</ParamType></Option>
  </Commands>)");
  panel->set_connected_server([&] {
    return panels::players::ConnectedServer{id, server.address()};
  });
  std::vector<std::string> sent;
  panel->set_runner([&](const std::string& to, const std::string& command,
                        std::function<void(CommandReply)> done) {
    sent.push_back(to + " " + command);
    done(CommandReply{true, ""});
  });
  auto* table = panel->table();
  auto* viewport = table->viewport();
  auto* a11y = QAccessible::queryAccessibleInterface(table)->tableInterface();
  ASSERT_NE(a11y, nullptr);
  const auto click = [&](Qt::MouseButton button, std::size_t row) {
    QTest::mouseClick(
        viewport, button, {},
        centre(table->row_rect(row).translated(-QPointF(viewport->geometry().topLeft()))));
    settle();
  };
  // The row shown as selected, and whether it is the one the status paired with id 12.
  const auto selected = [&] {
    const auto* row = details->players().selected_row();
    return std::make_tuple(panel->selected_row(), a11y->selectedRows(),
                           row ? row->user_id_text : std::string("none"));
  };
  using Selected = std::tuple<std::optional<std::size_t>, QList<int>, std::string>;
  // Score first: Player with id 12, Rex, then the Player without one.
  ASSERT_EQ(player_names(), (std::vector<std::string>{"Player", "Rex", "Player"}));

  struct Click {
    Qt::MouseButton button;
    std::size_t row;
    const char* user_id;
  };
  // The clicks go back and forth between the two players of one name, with both buttons, so each
  // click has to leave the other one.
  for (const auto& c : {Click{Qt::RightButton, 2, ""}, Click{Qt::LeftButton, 0, "12"},
                        Click{Qt::LeftButton, 2, ""}, Click{Qt::RightButton, 0, "12"}}) {
    SCOPED_TRACE(testing::Message() << "button " << c.button << " row " << c.row);
    click(c.button, c.row);
    EXPECT_EQ(selected(), (Selected{c.row, {int(c.row)}, c.user_id}));
    // The menu checks apply to the right button alone; a left click just selects.
    if (c.button != Qt::RightButton) continue;
    auto* menu = panel->row_menu();
    ASSERT_NE(menu, nullptr);
    const auto& items = menu->items();
    ASSERT_EQ(items.size(), 6u);
    EXPECT_FALSE(items[0].disabled);  // the name itself is right whichever player it is
    // Index 0 is checked above and index 2 is the separator. The others all depend on who the
    // player is, and that includes Slay: a command by name could hit either of the two.
    for (std::size_t i : {1u, 3u, 4u, 5u}) {
      SCOPED_TRACE(items[i].label.toStdString());
      EXPECT_TRUE(items[i].disabled);
      EXPECT_EQ(items[i].shortcut, QString("another player has the same name"));
      auto* row = QAccessible::queryAccessibleInterface(menu->row(i));
      EXPECT_TRUE(row->state().disabled);
      EXPECT_EQ(row->text(QAccessible::Accelerator), "another player has the same name");
      // The reason fits beside the label.
      EXPECT_LE(menu->row(i)->content_width(), menu->row(i)->width());
    }
    save_panel(&window, "players-shared-name-menu");
    // A click on the turned-off Kick sends and asks nothing.
    QTest::mouseClick(menu->row(3), Qt::LeftButton);
    settle();
    EXPECT_FALSE(panel->pending());
    key(Qt::Key_Escape);
    settle();
  }

  // The arrow keys go row by row through the players of one name.
  panel->focus_table();
  struct Step {
    Qt::Key key;
    std::size_t row;
    const char* user_id;
  };
  // The last click left row 0 selected, so the keys go 0, 1, 2, 1, 0, 1, 2. Both players of one
  // name are entered and left, and the walk ends on the one without an id.
  for (const auto& step :
       {Step{Qt::Key_Down, 1, ""}, Step{Qt::Key_Down, 2, ""}, Step{Qt::Key_Up, 1, ""},
        Step{Qt::Key_Up, 0, "12"}, Step{Qt::Key_Down, 1, ""}, Step{Qt::Key_Down, 2, ""}}) {
    key(step.key);
    settle();
    EXPECT_EQ(selected(), (Selected{step.row, {int(step.row)}, step.user_id}))
        << "after " << (step.key == Qt::Key_Down ? "Down" : "Up");
  }
  // Shift+F10 on the Player without an id: the same turned-off entries.
  key(Qt::Key_F10, Qt::ShiftModifier);
  settle();
  ASSERT_NE(panel->row_menu(), nullptr);
  EXPECT_TRUE(panel->row_menu()->items()[3].disabled);
  key(Qt::Key_Escape);
  settle();
  // Covers everything up to here: the clicks on the turned-off Kick and all the menus have sent
  // nothing.
  EXPECT_TRUE(sent.empty());

  // The player without an id takes a name: each name is one player again.
  config.players = {{"Player", 7, 95}, {"Rex", 5, 85}, {"Vex", 3, 75}};
  server.set_config(config);
  ASSERT_TRUE(waits.fire());
  // The list had three rows before as well, so its size would not show that the new answer has
  // come. The new name does.
  ASSERT_TRUE(wait_for([&] { return player_names().back() == "Vex"; }));
  click(Qt::RightButton, 2);
  ASSERT_NE(panel->row_menu(), nullptr);
  // The name is unique now, so the reason changes: the status simply has no id for Vex.
  EXPECT_EQ(panel->row_menu()->items()[3].shortcut, QString("user id unknown (connect RCON)"));
  EXPECT_FALSE(panel->row_menu()->items()[5].disabled);  // Slay by name
  key(Qt::Key_Escape);
  settle();
  click(Qt::RightButton, 0);
  auto* menu = panel->row_menu();
  ASSERT_NE(menu, nullptr);
  // The status is not sent again. The pairing with id 12 from before still holds for Player, and
  // with the name unique again its identity commands are back.
  EXPECT_FALSE(menu->items()[1].disabled);
  EXPECT_FALSE(menu->items()[3].disabled);
  EXPECT_FALSE(menu->items()[3].shortcut);
  QTest::mouseClick(menu->row(3), Qt::LeftButton);
  settle();
  ASSERT_TRUE(panel->pending());
  EXPECT_EQ(panel->pending()->player, "Player");
  EXPECT_EQ(panel->pending()->command, "kickid 12");
  auto* run = panel->confirmation()->findChild<kit::button::Button*>("player-action-run");
  ASSERT_NE(run, nullptr);
  QTest::mouseClick(run, Qt::LeftButton, {}, run->rect().center());
  settle();
  // The one command sent in the whole test carries id 12, that of the player in row 0.
  EXPECT_EQ(sent, (std::vector<std::string>{id + " kickid 12"}));
}

}  // namespace
