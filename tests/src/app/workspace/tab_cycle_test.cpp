// Tab and Shift+Tab round the whole window, with the application's own fonts, in each source
// tab's states and on each bottom tab: every stop is on screen, named and marked, and the stops
// follow the window's reading order, panel by panel.
#include <QAccessible>
#include <QImage>
#include <QScrollArea>
#include <fstream>

#include "app/dialog_factory.h"
#include "app/startup.h"
#include "app/status_bar.h"
#include "app/workspace.h"
#include "connected_rcon.h"
#include "fakes/a2s_server.h"
#include "keys/actions.h"
#include "kit/button/button.h"
#include "kit/select/select.h"
#include "kit/split/split_pane.h"
#include "kit/table/table.h"
#include "panels/bottom/bottom_panel.h"
#include "panels/console/line_list.h"
#include "panels/masters_picker/masters_picker.h"
#include "panels/server_table/server_table.h"
#include "panels/title_bar/title_bar.h"
#include "persist/layout/layout.h"
#include "say_lines.h"
#include "state/browser/browser.h"
#include "state/masters/masters_state.h"
#include "support/env_var.h"
#include "support/servers_json.h"
#include "workspace_fixture.h"

namespace {

// The part of `w` its parents leave on screen, in window coordinates.
QRect shown_rect(const QWidget* w) {
  QRect r = in_window(w);
  for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) r &= in_window(p);
  return r;
}

QString spoken(QWidget* w) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
  return a ? a->text(QAccessible::Name) : QString();
}

std::string describe(QWidget* w) {
  return std::string(w->metaObject()->className()) + " \"" + w->objectName().toStdString() +
         "\" (" + spoken(w).toStdString() + ")";
}

class TabCycleTest : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    static const bool fonts = !app::register_fonts(app::embedded_fonts()).has_value();
    ASSERT_TRUE(fonts);
  }

  static void settle() {
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
  }
  static void press(Qt::Key key) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
    settle();
  }

  // The stops met pressing `key` from the focused one until it comes round again, or until a
  // stop keeps the key for itself (`kept`): the RCON command completes with Tab.
  static std::vector<QWidget*> round(Qt::Key key, bool* kept = nullptr) {
    std::vector<QWidget*> stops;
    for (int i = 0; i < 400; ++i) {
      QWidget* w = QApplication::focusWidget();
      if (!w || std::find(stops.begin(), stops.end(), w) != stops.end()) {
        if (kept) *kept = w && w == stops.back();
        break;
      }
      stops.push_back(w);
      press(key);
    }
    return stops;
  }

  // Each stop is drawn where the window shows it, has a name and looks focused.
  void check_stops(app::Workspace& ws, const std::vector<QWidget*>& stops, const std::string& at) {
    for (QWidget* w : stops) {
      const std::string id = at + ": " + describe(w);
      w->setFocus(Qt::TabFocusReason);
      settle();
      EXPECT_TRUE(w->isVisible()) << id;
      EXPECT_FALSE(shown_rect(w).isEmpty()) << id;
      EXPECT_FALSE(spoken(w).isEmpty()) << id;
      const QRect area = in_window(w).adjusted(-2, -2, 2, 2);
      const QImage focused = ws.grab(area).toImage();
      // The window itself holds the focus without showing it.
      ws.setFocus(Qt::OtherFocusReason);
      settle();
      EXPECT_NE(focused, ws.grab(area).toImage()) << id << " shows no focus mark";
    }
  }

  // The window's parts in reading order; a stop's part is the first that holds it.
  static std::vector<QWidget*> parts(app::Workspace& ws) {
    return {ws.title_bar(),  ws.findChild<QWidget*>("left-pane"), ws.split_top()->handle(),
            ws.info_panel(), ws.split_main()->handle(),           ws.bottom_panel(),
            ws.status_bar()};
  }

  // Tab from the window's first stop round to it again, then Shift+Tab the same way back.
  void walk(app::Workspace& ws, const std::string& at) {
    // Refresh is no stop while the list loads: a load that ends mid-walk would add it.
    ASSERT_TRUE(eventually([&] { return !ws.title_bar()->refresh_button()->disabled(); })) << at;
    const auto order = parts(ws);
    auto part_of = [&](QWidget* w) {
      for (std::size_t i = 0; i < order.size(); ++i) {
        if (order[i] == w || order[i]->isAncestorOf(w)) return int(i);
      }
      return -1;
    };
    ws.title_bar()->focus_filter();
    settle();
    bool kept = false;
    auto stops = round(Qt::Key_Tab, &kept);
    ASSERT_GT(stops.size(), 4u) << at;
    // From the first stop of the title bar.
    const auto first =
        std::find_if(stops.begin(), stops.end(), [&](QWidget* w) { return part_of(w) == 0; });
    ASSERT_NE(first, stops.end()) << at;
    std::rotate(stops.begin(), first, stops.end());
    std::string path;
    for (QWidget* w : stops) path += describe(w) + " / ";
    // Shift+Tab meets the same stops, the other way round; past a stop that keeps Tab it
    // also meets the ones Tab cannot reach.
    stops.front()->setFocus(Qt::TabFocusReason);
    settle();
    auto back = round(Qt::Key_Backtab);
    ASSERT_FALSE(back.empty());
    std::reverse(back.begin() + 1, back.end());
    std::string back_path;
    for (QWidget* w : back) back_path += describe(w) + " / ";
    if (kept) {
      ASSERT_GE(back.size(), stops.size()) << at << ": " << path << "\nback: " << back_path;
      EXPECT_TRUE(std::equal(stops.begin(), stops.end(), back.begin()))
          << at << ": " << path << "\nback: " << back_path;
      stops = back;
      path = back_path;
    } else {
      EXPECT_EQ(back, stops) << at << ": " << path << "\nback: " << back_path;
    }
    auto* picker = ws.findChild<panels::masters_picker::MastersPicker*>();
    for (std::size_t i = 0; i < stops.size(); ++i) {
      const int part = part_of(stops[i]);
      EXPECT_GE(part, 0) << at << ": " << describe(stops[i]) << " lies in no part";
      if (i == 0) continue;
      const int before = part_of(stops[i - 1]);
      EXPECT_GE(part, before) << at << ": " << describe(stops[i - 1]) << " then "
                              << describe(stops[i]) << " in " << path;
      // The picker keeps an order of its own, which its own test follows.
      if (part != before || picker->isAncestorOf(stops[i])) continue;
      const QRect a = in_window(stops[i - 1]);
      const QRect b = in_window(stops[i]);
      const bool above = b.bottom() < a.top();
      const bool left = b.top() <= a.bottom() && a.top() <= b.bottom() && b.right() < a.left();
      EXPECT_FALSE(above || left) << at << ": " << describe(stops[i - 1]) << " then "
                                  << describe(stops[i]) << " in " << path;
    }
    check_stops(ws, stops, at);
    walked_ = stops;
  }

  std::vector<QWidget*> walked_;  // the last walk's stops, from the title bar's first
};

TEST_F(TabCycleTest, EveryStopOfEverySourceIsShownNamedMarkedAndInReadingOrder) {
  test_support::EnvVar no_keychain("QLM_NO_KEYCHAIN", "1");
  test_support::EnvVar steam("QLM_STEAM_API_BASE", "http://127.0.0.1:9/");
  auto& ws = make(40, app::app_dialogs());
  for (const QSize size : {app::kDefaultWindowSize, app::kMinimumWindowSize}) {
    ws.resize(size);
    settle();
    const std::string at = std::to_string(size.width()) + "x" + std::to_string(size.height());
    // Favorites with rows and a server selected, its details shown.
    act(keys::SourceFavorites::name);
    ws.server_table()->select_only(1);
    settle();
    walk(ws, at + " favorites");
    act(keys::SourceInternet::name);
    ASSERT_TRUE(eventually([&] { return ws.findChild<QWidget*>("empty-key-open"); })) << at;
    walk(ws, at + " internet without a key");
    act(keys::SourceMasters::name);
    ASSERT_TRUE(ws.masters_picker_shown());
    walk(ws, at + " masters, none enabled");
    act(keys::SourceHistory::name);
    walk(ws, at + " history, empty");
  }
  // Masters with one enabled: the list takes the picker's place.
  ASSERT_TRUE(ws.browser()->masters().add_custom("Local master", "127.0.0.1:27010").ok());
  act(keys::SourceMasters::name);
  ASSERT_TRUE(eventually([&] { return !ws.masters_picker_shown(); }));
  for (const QSize size : {app::kDefaultWindowSize, app::kMinimumWindowSize}) {
    ws.resize(size);
    settle();
    walk(ws, std::to_string(size.width()) + " masters, one enabled");
  }
}

// A window that opens on another source builds its list pane hidden; once Favorites shows,
// the order is the same.
TEST_F(TabCycleTest, AWindowOpenedOnAnotherSourceWalksFavoritesInReadingOrder) {
  using persist::layout::SourceTab;
  for (const SourceTab source : {SourceTab::Internet, SourceTab::Masters, SourceTab::History}) {
    workspace_.reset();
    auto saved = persist::layout::load(dir_);
    saved.source = source;
    ASSERT_TRUE(persist::layout::save(dir_, saved).ok());
    auto& ws = make(40, app::app_dialogs());
    ws.resize(app::kDefaultWindowSize);
    settle();
    act(keys::SourceFavorites::name);
    ws.server_table()->select_only(1);
    settle();
    walk(ws, "opened on source " + std::to_string(int(source)));
  }
}

// Each bottom tab of a favourite that answers its players and rules, with RCON connected and
// lines in RCON, Chat and Log: the line lists are stops too, named and ringed.
TEST_F(TabCycleTest, EveryBottomTabWithRconAndLinesIsShownNamedMarkedAndInReadingOrder) {
  using panels::bottom::Tab;
  fakes::A2sServerConfig config;
  config.info.players = 2;
  config.players = {{"Ghost", 3, 10}, {"Frost", 1, 20}};
  config.rules = {{"mp_timelimit", "30"}, {"sv_gravity", "800"}};
  fakes::A2sServer server(config);
  ASSERT_TRUE(server.ok()) << server.bind_error();
  const std::string address = server.address();
  std::ofstream(dir_ / "servers.json") << test_support::servers_json({address});
  // Refreshes at their real pace: a round in the middle of a walk would change its stops.
  tune_env_ = [](state::servers::Env& env) { env.second = 1000ms; };
  auto& ws = make(0, app::app_dialogs());
  ws.server_table()->select_only(0);
  const ConnectedRcon rcon(address, {{1, "Ghost", "[U:1:11]"}});
  feed_say_lines(address, 5);

  const std::pair<std::string_view, Tab> tabs[] = {
      {keys::TabPlayers::name, Tab::Players}, {keys::TabRules::name, Tab::Rules},
      {keys::TabConsole::name, Tab::Console}, {keys::TabChat::name, Tab::Chat},
      {keys::TabLog::name, Tab::Log},
  };
  static_assert(std::size(tabs) == panels::bottom::kTabCount);
  auto* bottom = ws.bottom_panel();
  for (const QSize size : {app::kDefaultWindowSize, app::kMinimumWindowSize}) {
    ws.resize(size);
    settle();
    for (const auto& [action, tab] : tabs) {
      const std::string at = std::to_string(size.width()) + " " + std::string(action);
      act(action);
      QWidget* view = bottom->view(tab);
      // Walked once the tab shows what it holds: its rows or its lines.
      auto* table = view->findChild<kit::table::Table*>();
      auto* list = view->findChild<panels::console::LineList*>();
      const auto* lines = dynamic_cast<const panels::console::LineSource*>(view);
      ASSERT_TRUE(table || (list && lines)) << at;
      ASSERT_TRUE(eventually([&] {
        if (table) return table->isVisible() && table->rows_in_view().second > 0;
        return list->isVisible() && lines->line_count() > 0;
      })) << at;
      settle();
      walk(ws, at);
      QWidget* stop = table ? static_cast<QWidget*>(table) : list;
      EXPECT_NE(std::find(walked_.begin(), walked_.end(), stop), walked_.end()) << at;
    }
  }
}

}  // namespace

namespace {

using panels::masters_picker::MastersPicker;

std::vector<QWidget*> widgets(const std::vector<ui::FocusHandle>& handles) {
  std::vector<QWidget*> out;
  for (const auto& h : handles) {
    if (h.widget()) out.push_back(h.widget());
  }
  return out;
}

std::string names(const std::vector<QWidget*>& stops) {
  std::string out;
  for (QWidget* w : stops) out += describe(w) + " / ";
  return out;
}

// The picker's stops met by `key` from the focused one, until the focus leaves it or comes
// round.
std::vector<QWidget*> picker_round(QWidget* picker, Qt::Key key) {
  std::vector<QWidget*> stops;
  for (int i = 0; i < 100; ++i) {
    QWidget* w = QApplication::focusWidget();
    if (!w || !picker->isAncestorOf(w) || std::find(stops.begin(), stops.end(), w) != stops.end())
      break;
    stops.push_back(w);
    QTest::keyClick(w, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
    for (int j = 0; j < 4; ++j) QApplication::processEvents();
  }
  return stops;
}

// The Masters tab's picker and the master servers dialog's: Tab goes search, region, "Try
// again", each row's buttons then its switch, then the custom-master controls, and Shift+Tab
// the same way back.
TEST_F(TabCycleTest, MastersPickerTabsInItsOrderBothWaysInTheWindowAndTheDialog) {
  auto& ws = make(40, app::app_dialogs());
  act(keys::SourceMasters::name);
  ASSERT_TRUE(ws.masters_picker_shown());
  auto* picker = ws.findChild<MastersPicker*>();
  ASSERT_NE(picker, nullptr);
  auto* search = picker->findChild<QWidget*>("input-Search master servers");
  for (const QSize size : {app::kDefaultWindowSize, app::kMinimumWindowSize}) {
    for (const bool adding : {false, true}) {
      ws.resize(size);
      if (adding) picker->open_custom_form();
      settle();
      const std::string at = std::to_string(size.width()) + (adding ? " adding" : "");
      // The introduction's enable button joins the order before the custom-master controls.
      auto expected = widgets(picker->focus_order());
      auto* enable = picker->findChild<QWidget*>("master-enable-vantro");
      ASSERT_NE(enable, nullptr) << at;
      expected.insert(expected.end() - (adding ? 4 : 1), enable);
      ASSERT_GT(expected.size(), 5u) << at;
      EXPECT_EQ(expected[0], search);
      EXPECT_EQ(expected[1], picker->region_select()) << at;
      EXPECT_EQ(expected[2]->objectName(), "masters-directory-retry") << at;
      EXPECT_NE(std::find(expected.begin(), expected.end(),
                          picker->findChild<QWidget*>("master-enabled-0")),
                expected.end())
          << at;
      search->setFocus(Qt::TabFocusReason);
      settle();
      const auto forth = picker_round(picker, Qt::Key_Tab);
      EXPECT_EQ(forth, expected) << at << ": " << names(forth);
      EXPECT_FALSE(picker->isAncestorOf(QApplication::focusWidget())) << at;
      expected.back()->setFocus(Qt::TabFocusReason);
      settle();
      auto back = picker_round(picker, Qt::Key_Backtab);
      std::reverse(back.begin(), back.end());
      EXPECT_EQ(back, expected) << at << ": " << names(back);
      // Before the search field: the Masters tab of the source strip.
      EXPECT_TRUE(ws.title_bar()->isAncestorOf(QApplication::focusWidget())) << at;
      if (adding) picker->cancel_custom_form();
    }
  }
  // The dialog: its picker's order, then Close, round the dialog.
  act(keys::OpenMasters::name);
  MastersPicker* in_dialog = nullptr;
  ASSERT_TRUE(eventually([&] {
    for (auto* p : ws.findChildren<MastersPicker*>()) {
      if (p->in_dialog() && p->isVisible()) in_dialog = p;
    }
    return in_dialog != nullptr;
  }));
  settle();
  auto expected = widgets(in_dialog->focus_order());
  expected.push_back(ws.findChild<QWidget*>("masters-close"));
  ASSERT_GT(expected.size(), 5u);
  EXPECT_EQ(expected[1], in_dialog->region_select());
  in_dialog->findChild<QWidget*>("input-Search master servers")->setFocus(Qt::TabFocusReason);
  settle();
  const auto forth = round(Qt::Key_Tab);
  EXPECT_EQ(forth, expected) << names(forth);
  auto back = round(Qt::Key_Backtab);
  ASSERT_FALSE(back.empty());
  std::reverse(back.begin() + 1, back.end());
  EXPECT_EQ(back, expected) << names(back);
}

}  // namespace
