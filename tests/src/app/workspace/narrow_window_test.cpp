// The main window at its least size (960 x 600), at 1000 x 700 and at its default size, with
// the application's own fonts: what must stay whole and reachable is on screen, takes the
// pointer where it is drawn and, for the keyboard, shows where the focus is.
#include <QAccessible>
#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <QPixmap>
#include <QScrollArea>
#include <QWheelEvent>
#include <QWindow>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "app/dialog_factory.h"
#include "app/startup.h"
#include "fakes/udp_master.h"
#include "keys/actions.h"
#include "kit/label/label.h"
#include "kit/menu/context_menu.h"
#include "kit/menu/menu_row.h"
#include "kit/scrollbar/scrollbar.h"
#include "kit/split/split_pane.h"
#include "kit/table/side_scrollbar.h"
#include "kit/table/table.h"
#include "kit/table/table_header.h"
#include "kit/tabs/tab_element.h"
#include "kit/text_input/text_input_view.h"
#include "kit/tooltip/hover.h"
#include "kit/tooltip/tooltip.h"
#include "panels/bottom/bottom_panel.h"
#include "panels/info/info_panel.h"
#include "panels/info/widgets.h"
#include "panels/masters_picker/masters_picker.h"
#include "panels/server_table/server_table.h"
#include "panels/source_strip/source_strip.h"
#include "panels/title_bar/title_bar.h"
#include "state/browser/browser.h"
#include "state/masters/masters_state.h"
#include "support/env_var.h"
#include "support/servers_json.h"
#include "workspace_fixture.h"

namespace {

using panels::source_strip::Element;
using panels::source_strip::SourceStrip;
using state::browser::SourceTab;

const QSize kNarrowSizes[] = {app::kMinimumWindowSize, QSize(1000, 700), app::kDefaultWindowSize};

QString size_text(QSize s) {
  return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
}

class NarrowWindowTest : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    static const bool fonts = !app::register_fonts(app::embedded_fonts()).has_value();
    ASSERT_TRUE(fonts);
  }

  app::Workspace& open(std::uint32_t demo_rows = 60) {
    auto& ws = make(demo_rows, app::app_dialogs());
    // The pointer rests where no overlay opens and nothing is hovered.
    QTest::mouseMove(ws.windowHandle(), QPoint(ws.width() - 1, ws.height() - 1));
    return ws;
  }
  void show_at(app::Workspace& ws, QSize size) {
    ws.resize(size);
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
  }
  SourceStrip& strip(app::Workspace& ws) {
    return *static_cast<SourceStrip*>(ws.title_bar()->source_strip());
  }
  // A click as the window system delivers it: to whatever is drawn at the window point.
  void click_at(app::Workspace& ws, QPoint p) {
    QTest::mouseClick(ws.windowHandle(), Qt::LeftButton, {}, p);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }
  // Views redraw on their entities' queued notifications.
  static void settle_views() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }
  void tab_key() {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, Qt::Key_Tab);
    QApplication::processEvents();
  }
  void shoot(app::Workspace& ws, const QString& name) {
    QApplication::processEvents();
    QDir dir(QCoreApplication::applicationDirPath());
    dir.mkpath("screenshots/narrow");
    EXPECT_TRUE(ws.grab().toImage().save(dir.filePath("screenshots/narrow/" + name + ".png")));
  }
  // Tabs from the focused control round the window; every stop inside `scope` is named for
  // assistive technology and looks different while it has the focus. Gives their names.
  std::vector<QString> walk_stops(app::Workspace& ws, QWidget* scope, const std::string& what) {
    std::vector<QString> names;
    std::vector<QWidget*> seen;
    for (int i = 0; i < 200; ++i) {
      QWidget* w = QApplication::focusWidget();
      if (!w || std::find(seen.begin(), seen.end(), w) != seen.end()) break;
      seen.push_back(w);
      if (!scope->isAncestorOf(w)) {
        tab_key();
        continue;
      }
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
      const QString name = a ? a->text(QAccessible::Name) : QString();
      const std::string id =
          what + ": " + w->metaObject()->className() + " \"" + w->objectName().toStdString() + "\"";
      EXPECT_FALSE(name.isEmpty()) << id;
      names.push_back(name);
      const QRect area = in_window(w).adjusted(-2, -2, 2, 2);
      settle_views();
      const QImage focused = ws.grab(area).toImage();
      // The focus goes to the title bar's filter field (with none, the window would give it
      // back to the list's first control).
      ws.title_bar()->findChild<kit::text_input::TextInputView*>()->setFocus(Qt::TabFocusReason);
      settle_views();
      const QImage plain = ws.grab(area).toImage();
      EXPECT_NE(focused, plain) << id << " shows no focus mark";
      w->setFocus(Qt::TabFocusReason);
      settle_views();
      tab_key();
    }
    return names;
  }
};

// The tabs keep their whole width at the strip's left, nothing of the filter row lies over
// them, and a click where a tab is drawn chooses that tab, with the filters of every source.
TEST_F(NarrowWindowTest, SourceTabsStayWholeAndTakeTheClick) {
  test_support::EnvVar no_keychain("QLM_NO_KEYCHAIN", "1");
  test_support::EnvVar steam("QLM_STEAM_API_BASE", "http://127.0.0.1:9/");
  auto& ws = open();
  auto* browser = ws.browser();
  ASSERT_TRUE(browser->masters().add_custom("Local master", "127.0.0.1:27010").ok());
  browser->save_steam_key("0123456789ABCDEF0123456789ABCDEF");
  auto& s = strip(ws);
  act(keys::SourceInternet::name);
  ASSERT_TRUE(eventually([&] { return s.element(Element::KeyMenu)->isVisible(); }));

  const std::pair<SourceTab, const char*> sources[] = {{SourceTab::Masters, "masters"},
                                                       {SourceTab::Internet, "internet"},
                                                       {SourceTab::Favorites, "favorites"},
                                                       {SourceTab::History, "history"}};
  for (QSize size : kNarrowSizes) {
    show_at(ws, size);
    for (const auto& [source, name] : sources) {
      const std::string at = std::string(name) + " at " + size_text(size).toStdString();
      browser->set_active(source);
      QApplication::processEvents();
      const QRect bar = in_window(&s);
      EXPECT_EQ(bar.width(), size.width()) << at;
      int tabs_right = 0;
      for (std::size_t i = 0; i < 4; ++i) {
        auto* tab = s.tabs()->tab(i);
        const QRect r = in_window(tab);
        EXPECT_GE(r.width(), tab->sizeHint().width()) << at << " tab " << i;
        EXPECT_TRUE(bar.contains(r)) << at << " tab " << i;
        // Nothing is drawn over the tab: the pointer reaches it.
        EXPECT_EQ(ws.childAt(r.center()), tab) << at << " tab " << i;
        tabs_right = std::max(tabs_right, r.right());
      }
      std::vector<QRect> taken;
      for (Element e : s.filter_row()) {
        QWidget* w = s.element(e);
        ASSERT_TRUE(w->isVisible()) << at;
        const QRect r = in_window(w);
        EXPECT_GT(r.left(), tabs_right) << at << " element " << int(e);
        EXPECT_LE(r.right(), bar.right()) << at << " element " << int(e);
        EXPECT_GE(r.width(), 40) << at << " element " << int(e);
        for (const QRect& other : taken) EXPECT_FALSE(other.intersects(r)) << at << int(e);
        taken.push_back(r);
      }
      if (size == app::kMinimumWindowSize) shoot(ws, QStringLiteral("strip-%1").arg(name));
    }
    // Every tab, clicked where it is drawn, shows its list.
    for (std::size_t i : {3u, 0u, 2u, 1u, 3u}) {
      click_at(ws, in_window(s.tabs()->tab(i)).center());
      EXPECT_EQ(std::size_t(browser->active()), i) << size_text(size).toStdString();
      EXPECT_EQ(s.tabs()->selected(), i);
    }
  }
  // The key form takes the internet tab's row and leaves the tabs whole too.
  show_at(ws, app::kMinimumWindowSize);
  browser->set_active(SourceTab::Internet);
  s.open_key_form();
  QApplication::processEvents();
  for (std::size_t i = 0; i < 4; ++i) {
    auto* tab = s.tabs()->tab(i);
    EXPECT_GE(tab->width(), tab->sizeHint().width());
    EXPECT_EQ(ws.childAt(in_window(tab).center()), tab);
  }
  EXPECT_GT(in_window(s.element(Element::KeyInput)).left(), in_window(s.tabs()->tab(3)).right());
  shoot(ws, "strip-key-form");
}

// The Masters table keeps its Server column at its least width of 120 px; the other columns
// give way, and the header, its handles and the rows share the same places.
TEST_F(NarrowWindowTest, ServerColumnKeepsItsLeastWidth) {
  auto& ws = open();
  ASSERT_TRUE(ws.browser()->masters().add_custom("Local master", "127.0.0.1:27010").ok());
  act(keys::SourceMasters::name);
  auto* table = ws.server_table()->table();
  for (QSize size : kNarrowSizes) {
    show_at(ws, size);
    const std::string at = size_text(size).toStdString();
    auto* header = table->header();
    const int n = int(ws.server_table()->columns().size());
    ASSERT_EQ(n, 11);
    EXPECT_GE(header->cell_rect(5).width(), 120) << at;
    const auto& widths = ws.server_table()->widths();
    for (int j = 0; j < n; ++j) {
      const QRectF cell = header->cell_rect(std::size_t(j));
      EXPECT_GE(cell.width(), widths.minimums[std::size_t(j)]) << at << " column " << j;
      EXPECT_LE(cell.right(), header->width() - 12) << at << " column " << j;
      if (j > 0) {
        EXPECT_LE(header->cell_rect(std::size_t(j - 1)).right(), cell.left()) << at;
      }
      // A handle sits in the gap beside its column.
      const QRectF handle = header->handle_rect(std::size_t(j));
      if (j == 5 || handle.isEmpty()) continue;
      const QRectF beside = j > 5 ? header->cell_rect(std::size_t(j - 1)) : cell;
      const QRectF next = j > 5 ? cell : header->cell_rect(std::size_t(j + 1));
      EXPECT_NEAR(handle.center().x(), (beside.right() + next.left()) / 2, 1.0) << at << j;
    }
    if (size == app::kDefaultWindowSize) {
      EXPECT_EQ(header->cell_rect(6).width(), 132);  // room enough: the Map column as set
    }
    if (size == app::kMinimumWindowSize) shoot(ws, "masters-table");
  }
}

// With the server list dragged to its least width, the Masters table's columns no longer fit:
// the rows and the header scroll sideways together under the wheel, so every column can be
// brought whole into the body, and no cell lies under the vertical scrollbar.
TEST_F(NarrowWindowTest, MastersColumnsScrollIntoSightAtTheListsLeastWidth) {
  fakes::UdpMaster master;
  master.serve(fakes::UdpMaster::addresses(80));
  auto& ws = open();
  ASSERT_TRUE(ws.browser()->masters().add_custom("Local master", master.address()).ok());
  act(keys::SourceMasters::name);
  show_at(ws, app::kMinimumWindowSize);
  // The divider dragged as far left as it goes.
  auto* handle = ws.split_top()->handle();
  QTest::mousePress(handle, Qt::LeftButton, {}, handle->rect().center());
  const QPointF to = ws.split_top()->mapToGlobal(QPointF(-40, 10));
  QMouseEvent drag(QEvent::MouseMove, handle->mapFromGlobal(to), to, Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(handle, &drag);
  QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->mapFromGlobal(to).toPoint());
  settle_views();
  auto* table = ws.server_table()->table();
  EXPECT_NEAR(table->width(), 420, 2);
  auto* header = table->header();
  const auto page = std::size_t(table->body_rect().height() / 22);
  ASSERT_TRUE(eventually([&] { return ws.server_table()->row_count() > page; }));
  settle_views();
  auto* bar = table->scrollbar();
  ASSERT_TRUE(bar->isVisible());
  const QRect shown(0, 0, int(table->row_width()), header->height());
  EXPECT_LE(shown.right(), bar->geometry().left());
  const int n = int(ws.server_table()->columns().size());
  ASSERT_EQ(n, 11);
  const auto turn = [&](int notches) {
    const QPointF at = table->viewport()->rect().center();
    QWheelEvent wheel(at, table->viewport()->mapToGlobal(at), QPoint(), QPoint(notches * 120, 0),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(table->viewport(), &wheel);
    settle_views();
  };
  // Left to right, then back: each header cell comes whole into the part shown.
  for (const int way : {-1, 1}) {
    for (int k = 0; k < n; ++k) {
      const int j = way < 0 ? k : n - 1 - k;
      SCOPED_TRACE("column " + std::to_string(j));
      for (int i = 0; i < 20 && !shown.contains(header->cell_rect(std::size_t(j)).toRect()); ++i) {
        const QRectF cell = header->cell_rect(std::size_t(j));
        turn(cell.left() < 0 ? 1 : -1);
      }
      const QRect cell = header->cell_rect(std::size_t(j)).toRect();
      EXPECT_TRUE(shown.contains(cell)) << cell.x() << "," << cell.width();
    }
  }
  // The sideways bar along the body's bottom takes a drag to the far right and back.
  auto* side = table->side_scrollbar();
  ASSERT_TRUE(side->isVisible());
  EXPECT_LE(side->geometry().right(), bar->geometry().left());
  const auto drag_thumb = [&](int dx) {
    const QPoint grip = side->thumb_rect().center().toPoint();
    EXPECT_EQ(ws.childAt(side->mapTo(&ws, grip)), side);
    QTest::mousePress(side, Qt::LeftButton, {}, grip);
    QTest::mouseMove(side, grip + QPoint(dx, 0));
    QTest::mouseRelease(side, Qt::LeftButton, {}, grip + QPoint(dx, 0));
    settle_views();
  };
  drag_thumb(side->width());
  EXPECT_TRUE(shown.contains(header->cell_rect(std::size_t(n - 1)).toRect()));
  shoot(ws, "masters-least-width-right");
  drag_thumb(-side->width());
  EXPECT_TRUE(shown.contains(header->cell_rect(0).toRect()));
  shoot(ws, "masters-least-width");
  // Wheeled to the end, the last row lies whole above the sideways bar.
  const QPointF at = table->viewport()->rect().center();
  QWheelEvent down(at, table->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120 * 100),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(table->viewport(), &down);
  settle_views();
  const QRectF last = table->row_rect(ws.server_table()->row_count() - 1);
  ASSERT_FALSE(last.isEmpty());
  EXPECT_LE(last.bottom(), side->geometry().top());
}

// Every entry of an open menu shows its whole label: the label, measured in the row's own
// font, fits the box the row paints it in.
void expect_labels_whole(QWidget& window) {
  auto* menu = window.findChild<kit::menu::ContextMenu*>("menu0");
  ASSERT_NE(menu, nullptr);
  ASSERT_FALSE(menu->items().empty());
  for (std::size_t i = 0; i < menu->items().size(); ++i) {
    const auto& item = menu->items()[i];
    if (item.kind == kit::menu::MenuItem::Kind::Separator) continue;
    auto* row = menu->row(i);
    const QFontMetricsF metrics(row->label_font(), row);
    EXPECT_LE(metrics.horizontalAdvance(item.label), row->label_rect().width())
        << item.label.toStdString();
    EXPECT_EQ(row->shown_label().toStdString(), item.label.toStdString());
  }
}

// The group list's menu and the players' row menu show their longest entries whole.
TEST_F(NarrowWindowTest, GroupMenuShowsItsLongestGroupsWhole) {
  { std::ofstream(dir_ / "servers.json") << test_support::servers_json({"127.0.0.1:27100"}); }
  auto& ws = open(0);
  show_at(ws, app::kMinimumWindowSize);
  auto* select = ws.findChild<QWidget*>("select-Group filter");
  ASSERT_NE(select, nullptr);
  // Each a little longer than the one before, so each in turn sets the menu's width.
  const char* const groups[] = {"Competitive EU West",
                                "Competitive EU West 2",
                                "Competitive EU West 128",
                                "Competitive EU West 128 t",
                                "Competitive EU West 128 tic",
                                "Competitive EU West 128 tick",
                                "Competitive EU West 128 tick B",
                                "Competitive EU West 128 tick, 5v5",
                                "Competitive EU West 128 tick, 5v5 only"};
  for (const char* group : groups) {
    SCOPED_TRACE(group);
    ws.browser()->select_address("127.0.0.1:27100");
    ws.browser()->move_selection_to_group(group);
    settle_views();
    click_at(ws, in_window(select).center());
    expect_labels_whole(ws);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    settle_views();
  }
}

TEST_F(NarrowWindowTest, PlayerMenuShowsItsLongestEntriesWhole) {
  auto& ws = open();
  show_at(ws, app::kMinimumWindowSize);
  ws.server_table()->select_only(2);
  act(keys::TabPlayers::name);
  auto* view = ws.bottom_panel()->view(panels::bottom::Tab::Players);
  auto* table = view->findChild<kit::table::Table*>();
  ASSERT_NE(table, nullptr);
  ASSERT_TRUE(eventually([&] { return table->delegate().row_count() > 0; }));
  settle_views();
  const QRectF row = table->row_rect(0);
  ASSERT_FALSE(row.isEmpty());
  const QPoint at = table->viewport()->mapFrom(table, row.center().toPoint());
  QTest::mouseClick(table->viewport(), Qt::RightButton, {}, at);
  settle_views();
  expect_labels_whole(ws);
}

// The Masters tab without an enabled master, with the custom-master form open or the top
// area at its least height: the introduction shows whole, and Tab reaches Enable and the
// form's buttons, scrolled into view, where a click takes them.
TEST_F(NarrowWindowTest, MastersPickerPartsStayWholeAndReachable) {
  auto& ws = open();
  act(keys::SourceMasters::name);
  ASSERT_TRUE(ws.masters_picker_shown());
  auto* picker = ws.findChild<panels::masters_picker::MastersPicker*>();
  ASSERT_NE(picker, nullptr);
  // The part of the pane on screen: its scrolled view when it scrolls.
  auto* page = picker->findChild<QScrollArea*>("masters-page");
  QWidget* view = page ? page->viewport() : static_cast<QWidget*>(picker);
  struct Case {
    QSize size;
    bool least_top;
  };
  const Case cases[] = {{app::kMinimumWindowSize, false},
                        {app::kMinimumWindowSize, true},
                        {QSize(1000, 700), true},
                        {app::kDefaultWindowSize, false}};
  for (const auto& c : cases) {
    show_at(ws, c.size);
    ws.split_main()->set_ratio(c.least_top ? 0.0f : 0.64f);
    const std::string at = size_text(c.size).toStdString() + (c.least_top ? " least top" : "");
    // Tab from the search field to a control, which is then whole on screen.
    auto reach = [&](const char* id) -> QWidget* {
      picker->search()->clear();
      auto* search = picker->findChild<QWidget*>("input-Search master servers");
      search->setFocus(Qt::TabFocusReason);
      for (int i = 0; i < 30; ++i) {
        QWidget* f = QApplication::focusWidget();
        if (f && f->objectName() == id) break;
        if (f && f->objectName() == "master-intro-add" && std::string(id) == "master-intro-add")
          break;
        tab_key();
      }
      for (int i = 0; i < 3; ++i) QApplication::processEvents();
      QWidget* f = QApplication::focusWidget();
      EXPECT_TRUE(f && f->objectName() == id) << at << " " << id;
      if (!f || f->objectName() != id) return nullptr;
      EXPECT_TRUE(in_window(view).contains(in_window(f))) << at << " " << id;
      EXPECT_EQ(ws.childAt(in_window(f).center()), f) << at << " " << id;
      return f;
    };
    auto* intro = picker->findChild<QWidget*>("masters-intro");
    ASSERT_NE(intro, nullptr);
    EXPECT_GE(intro->height(), intro->heightForWidth(intro->width())) << at;
    // The introduction's add button opens the form; the form's Cancel closes it again.
    if (auto* add = reach("master-intro-add")) click_at(ws, in_window(add).center());
    ASSERT_TRUE(picker->adding()) << at;
    intro = picker->findChild<QWidget*>("masters-intro");
    EXPECT_GE(intro->height(), intro->heightForWidth(intro->width())) << at;
    if (c.size == app::kMinimumWindowSize) shoot(ws, c.least_top ? "picker-least-top" : "picker");
    reach("master-enable-vantro");
    reach("master-add");
    if (auto* cancel = reach("master-add-cancel")) click_at(ws, in_window(cancel).center());
    EXPECT_FALSE(picker->adding()) << at;
  }
  // Enable, reached and clicked, turns the maker's master on.
  show_at(ws, app::kMinimumWindowSize);
  ws.split_main()->set_ratio(0.0f);
  picker->open_custom_form();
  auto* search = picker->findChild<QWidget*>("input-Search master servers");
  search->setFocus(Qt::TabFocusReason);
  for (int i = 0; i < 30 && QApplication::focusWidget()->objectName() != "master-enable-vantro";
       ++i) {
    tab_key();
  }
  QWidget* enable = QApplication::focusWidget();
  ASSERT_EQ(enable->objectName(), "master-enable-vantro");
  click_at(ws, in_window(enable).center());
  EXPECT_TRUE(eventually([&] { return !ws.masters_picker_shown(); }));
}

// Every Tab stop of the empty Masters tab is named and marked, and the introduction's button
// keeps the focus while the pane renders again.
TEST_F(NarrowWindowTest, MastersPickerStopsShowTheFocus) {
  auto& ws = open();
  show_at(ws, app::kMinimumWindowSize);
  act(keys::SourceMasters::name);
  auto* picker = ws.findChild<panels::masters_picker::MastersPicker*>();
  auto* search = picker->findChild<QWidget*>("input-Search master servers");
  search->setFocus(Qt::TabFocusReason);
  tab_key();
  const auto names = walk_stops(ws, picker, "picker");
  for (const char* name : {"Try again", "Enable vantro", "Add a custom master…"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), QString(name)), names.end()) << name;
  }
  EXPECT_GE(names.size(), 6u);
  // Back to the introduction's add button; a render of the pane leaves the focus on it.
  search->setFocus(Qt::TabFocusReason);
  for (int i = 0; i < 30 && QApplication::focusWidget()->objectName() != "master-intro-add"; ++i)
    tab_key();
  QPointer<QWidget> add = QApplication::focusWidget();
  ASSERT_EQ(add->objectName(), "master-intro-add");
  ws.browser()->masters().notify();
  picker->render();
  QApplication::processEvents();
  ASSERT_FALSE(add.isNull());
  EXPECT_TRUE(add->hasFocus());
}

// The info pane at its least width (220 px): values wrap inside the pane, an address or a
// note without spaces included, and the history strips end inside it.
TEST_F(NarrowWindowTest, InfoPaneAtItsLeastWidthCutsNothing) {
  const std::string note(160, 'n');
  const std::string json = R"({"version": 2, "servers": [{"address": "127.0.0.1:27015",
    "engine": "source", "notes": "short words first\n)" +
                           note + R"("}]})";
  std::filesystem::create_directories(dir_);
  { std::ofstream(dir_ / "servers.json") << json; }
  auto& ws = open();
  for (QSize size : kNarrowSizes) {
    show_at(ws, size);
    auto* split = ws.split_top();
    const float length = float(split->width());
    split->set_ratio((length - 5 - 220) / length);
    QApplication::processEvents();
    auto* info = static_cast<panels::info::InfoPanel*>(ws.info_panel());
    EXPECT_NEAR(info->width(), 220, 2) << size_text(size).toStdString();
    for (const char* pick : {"demo", "127.0.0.1:27015"}) {
      const std::string at = size_text(size).toStdString() + " " + pick;
      if (std::string(pick) == "demo") {
        ws.server_table()->select_only(2);
      } else {
        ws.browser()->select_address(pick);
      }
      for (int i = 0; i < 3; ++i) QApplication::processEvents();
      ASSERT_NE(info->body(), nullptr) << at;
      const int right = info->body()->width();
      for (auto* row : info->body()->findChildren<panels::info::InfoRow*>()) {
        for (auto* value : row->findChildren<kit::label::Label*>(QString("info-value"))) {
          if (!value->isVisible()) continue;
          const QRect r(value->mapTo(info->body(), QPoint(0, 0)), value->size());
          const std::string what = at + " " + row->label().toStdString() + " \"" +
                                   value->text().left(20).toStdString() + "\"";
          EXPECT_LE(r.right(), right - 12) << what;
          // Its whole text has room: at least as many lines as its width needs.
          const QFontMetricsF m(value->font());
          const double lines = std::ceil(m.horizontalAdvance(value->text()) / r.width());
          EXPECT_GE(r.height() + 1, lines * m.height()) << what;
        }
      }
      // The address breaks at its port's colon or not at all.
      auto* ip = info->body()->findChild<panels::info::InfoRow*>("info-row-server ip");
      ASSERT_NE(ip, nullptr) << at;
      auto* address = ip->findChild<panels::info::AddressText*>();
      ASSERT_NE(address, nullptr) << at;
      const auto shown = address->shown_lines();
      EXPECT_FALSE(shown.cut) << at;
      EXPECT_EQ(shown.texts.join(QString()), address->text()) << at;
      if (shown.texts.size() > 1) {
        EXPECT_TRUE(shown.texts[0].endsWith(QLatin1Char(':'))) << at;
      }
      for (auto* strip : info->body()->findChildren<panels::info::StripView*>()) {
        for (const QRectF& bar : strip->bars()) {
          EXPECT_LE(bar.right(), strip->width() - 12) << at;
        }
        if (std::string(pick) == "demo") {
          EXPECT_FALSE(strip->bars().empty()) << at;
        }
      }
      if (size == app::kMinimumWindowSize) {
        shoot(ws, QStringLiteral("info-least-%1").arg(QString(pick).replace(':', '-')));
      }
    }
  }
}

// An address in the info pane never breaks inside a number: it is whole on one line, broken
// after its port's colon, or cut with an ellipsis and whole in its tooltip.
TEST_F(NarrowWindowTest, AnAddressBreaksOnlyAtItsPortsColon) {
  auto& ws = open();
  const kit::style::Font mono = panels::info::kInfo.text;
  auto& text =
      *new panels::info::AddressText({kit::style::palette::kMono, mono.px, 700}, QColor(), &ws);
  const QString address = QStringLiteral("127.0.0.1:27015");
  text.set_text(address);
  const QFontMetricsF m(text.font());
  const int whole = qCeil(m.horizontalAdvance(address));
  const int host = qCeil(m.horizontalAdvance(QStringLiteral("127.0.0.1:")));
  struct Case {
    int width;
    QStringList lines;
    bool cut;
  };
  const Case cases[] = {
      {whole, {address}, false},
      {whole - 1, {"127.0.0.1:", "27015"}, false},
      {host, {"127.0.0.1:", "27015"}, false},
  };
  for (const auto& c : cases) {
    const auto shown = text.lines(c.width);
    EXPECT_EQ(shown.texts, c.lines) << c.width;
    EXPECT_EQ(shown.cut, c.cut) << c.width;
    EXPECT_EQ(text.heightForWidth(c.width), qCeil(double(c.lines.size()) * m.height()));
  }
  // Too narrow for its host: one line, cut, and whole in its tooltip.
  const int narrow = host - 4;
  const auto cut = text.lines(narrow);
  ASSERT_EQ(cut.texts.size(), 1);
  EXPECT_TRUE(cut.cut);
  EXPECT_TRUE(cut.texts[0].endsWith(QChar(0x2026))) << cut.texts[0].toStdString();
  EXPECT_EQ(text.heightForWidth(narrow), qCeil(m.height()));

  text.setGeometry(0, 0, narrow, text.heightForWidth(narrow));
  text.show();
  QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), text.mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(&text, &help);
  ASSERT_NE(kit::tooltip::shown_tooltip(&text), nullptr);
  EXPECT_EQ(kit::tooltip::shown_tooltip(&text)->text(), address);
}

// The info pane's links are Tab stops with a focus mark and a click on Enter; the pane
// itself is no unnamed, unmarked stop.
TEST_F(NarrowWindowTest, InfoPaneStopsShowTheFocus) {
  auto& ws = open();
  show_at(ws, app::kMinimumWindowSize);
  ws.server_table()->select_only(2);
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  auto* info = static_cast<panels::info::InfoPanel*>(ws.info_panel());
  ASSERT_NE(info->body(), nullptr);
  // From the list, Tab walks into the pane.
  ws.server_table()->table()->setFocus(Qt::TabFocusReason);
  for (int i = 0; i < 20 && !info->isAncestorOf(QApplication::focusWidget()); ++i) tab_key();
  ASSERT_TRUE(info->isAncestorOf(QApplication::focusWidget()));
  const auto names = walk_stops(ws, info, "info");
  for (const char* link :
       {"Latency history", "Traceroute to this server", "Player history", "Map history"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), QString(link)), names.end()) << link;
  }
  // Enter on the focused latency link opens its dialog.
  auto* latency = info->findChild<QWidget*>("link-latency");
  latency->setFocus(Qt::TabFocusReason);
  QTest::keyClick(latency, Qt::Key_Return);
  EXPECT_TRUE(eventually([&] { return ws.dialog_host()->is_open(); }));
}

}  // namespace
