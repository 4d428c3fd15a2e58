#include <QAccessible>
#include <QCursor>
#include <QDir>
#include <QImage>
#include <QPointer>
#include <QSignalSpy>
#include <QWheelEvent>
#include <optional>

#include "app/startup.h"
#include "dialogs/history/history_view.h"
#include "dialogs/history/row_list.h"
#include "dialogs/history/style.h"
#include "fixture.h"
#include "kit/button/button.h"
#include "kit/chart/time_chart.h"
#include "kit/scrollbar/scroll_handle.h"
#include "kit/scrollbar/scrollbar.h"
#include "support/a11y_events.h"
#include "support/kit_fixture.h"

namespace {

namespace hist = qlm_core::history;
using namespace dialogs::history;
using namespace history_test;

class HistoryViewTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The app's own faces, so texts take the room they take for users.
    static const bool fonts = !app::register_fonts(app::embedded_fonts());
    ASSERT_TRUE(fonts);
    window.resize(900, 760);
    host = new QWidget(&window);
    host->setGeometry(window.rect());
    host->show();
  }
  void TearDown() override {
    delete view;
    delete host;
  }

  HistoryView& open(View v, HistoryTarget target = {kAddress, "Fixture server", 24, false},
                    std::optional<Source> source = std::nullopt) {
    view = open_history(host, v, std::move(target), source ? *source : data.source());
    view->events().subscribe(host, [this](const dialogs::DialogEvent&) { ++closes; });
    settle();
    return *view;
  }

  void wait_loaded() {
    pump_until([this] { return view && !view->state().loading(); });
    settle();
  }

  void shot(const QString& name) {
    settle();
    const QString folder = QCoreApplication::applicationDirPath() + "/screenshots";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QImage image = view->panel()->grab().toImage();
    ASSERT_TRUE(image.save(folder + "/history-" + name + ".png"));
  }

  // The Maps view over a store of 40 map changes, more than its list shows.
  HistoryView& open_many_maps() {
    auto& many = own.emplace(false);
    std::string script =
        "BEGIN;\nINSERT INTO servers (id, address) VALUES (1, '" + std::string(kAddress) + "');\n";
    for (int i = 0; i < 40; ++i) {
      script += "INSERT INTO maps VALUES (1, " + std::to_string(kNow - 10920 - i * 4000) +
                ", 'map_" + std::to_string(i) + "');\n";
    }
    script += "COMMIT;\n";
    sqlite3_cli(many.path(), script);
    auto& maps = open(View::Maps, {kAddress, "Fixture server", 24, false}, many.source());
    wait_loaded();
    return maps;
  }

  HistoryFixture data;
  // A test's own store, kept until the view that reads it is gone.
  std::optional<HistoryFixture> own;
  QWidget* host = nullptr;
  QPointer<HistoryView> view;
  int closes = 0;
};

TEST_F(HistoryViewTest, LatencyChartAndTableInEveryRange) {
  auto& v = open(View::Latency);
  EXPECT_EQ(v.panel()->width(), 752);
  EXPECT_TRUE(v.range_option(0)->hasFocus());
  wait_loaded();
  const char* names[] = {"day", "week", "month", "year"};
  for (std::size_t r = 0; r < 4; ++r) {
    QTest::mouseClick(v.range_option(r), Qt::LeftButton);
    wait_loaded();
    EXPECT_EQ(v.state().range(), static_cast<hist::Range>(r));
    ASSERT_TRUE(v.state().series());
    EXPECT_FALSE(v.state().series()->points.empty()) << names[r];
    EXPECT_TRUE(v.range_option(r)->is_selected());
    EXPECT_EQ(v.range_option(r)->accessible_name().endsWith(" (selected)"), true);
    QTest::mouseClick(v.show_as_option(0), Qt::LeftButton);
    shot(QString("latency-chart-%1").arg(names[r]));
    QTest::mouseClick(v.show_as_option(1), Qt::LeftButton);
    settle();
    EXPECT_EQ(v.table()->count(), v.state().series()->points.size());
    shot(QString("latency-table-%1").arg(names[r]));
  }
  // The same range again starts no read.
  const auto reads = v.state().reads_started();
  QTest::mouseClick(v.range_option(3), Qt::LeftButton);
  settle();
  EXPECT_EQ(v.state().reads_started(), reads);
  // The day's tiles: weighted average with its level word, the lowest and highest pings.
  QTest::mouseClick(v.range_option(0), Qt::LeftButton);
  wait_loaded();
  auto tiles = v.tile_texts();
  ASSERT_EQ(tiles.size(), 3u);
  EXPECT_TRUE(tiles[0].endsWith(" fair") || tiles[0].endsWith(" good") ||
              tiles[0].endsWith(" poor"));
  EXPECT_EQ(tiles[1], "20 ms");
}

TEST_F(HistoryViewTest, PlayersAndMapsInEveryForm) {
  auto& players = open(View::Players);
  wait_loaded();
  const char* names[] = {"day", "week", "month", "year"};
  for (std::size_t r = 0; r < 4; ++r) {
    QTest::mouseClick(players.range_option(r), Qt::LeftButton);
    wait_loaded();
    QTest::mouseClick(players.show_as_option(0), Qt::LeftButton);
    shot(QString("players-chart-%1").arg(names[r]));
    QTest::mouseClick(players.show_as_option(1), Qt::LeftButton);
    shot(QString("players-table-%1").arg(names[r]));
  }
  EXPECT_EQ(players.tile_texts()[2], "24");
  delete view;

  auto& maps = open(View::Maps);
  EXPECT_EQ(maps.panel()->width(), 600);
  EXPECT_TRUE(maps.maps_list()->hasFocus());
  wait_loaded();
  ASSERT_TRUE(maps.state().maps());
  ASSERT_EQ(maps.maps_list()->count(), 3u);
  auto rows = map_rows(maps.state(), 0, 3, kNow);
  EXPECT_EQ(rows[0].cells[2].text, "now, 30 min so far");
  EXPECT_EQ(rows[0].cells[2].colour, QColor(0xFA, 0xFA, 0xFA));
  EXPECT_EQ(rows[1].cells[2].text, "1 h");
  EXPECT_EQ(rows[0].label, "Mon 5 Jan, 11:30, de_inferno, now, 30 min so far");
  // Two stops: the list and Close.
  key(Qt::Key_Tab);
  EXPECT_TRUE(maps.close_button()->hasFocus());
  key(Qt::Key_Tab);
  EXPECT_TRUE(maps.maps_list()->hasFocus());
  shot("maps");
}

// Assistive technology finds the rows in view: rows of the lists "history-table-rows" and
// "maps-rows", a map row labelled with its three texts.
TEST_F(HistoryViewTest, TableRowsAreAccessibleRows) {
  auto& latency = open(View::Latency);
  wait_loaded();
  QTest::mouseClick(latency.show_as_option(1), Qt::LeftButton);
  settle();
  auto* table_rows = latency.panel()->findChild<QWidget*>("history-table-rows");
  ASSERT_NE(table_rows, nullptr);
  EXPECT_TRUE(table_rows->isVisible());
  auto* list = QAccessible::queryAccessibleInterface(table_rows);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->role(), QAccessible::List);
  const auto [first, shown] = latency.table()->visible();
  ASSERT_GT(shown, 0u);
  EXPECT_EQ(list->childCount(), static_cast<int>(shown));
  auto* newest = list->child(0);
  ASSERT_NE(newest, nullptr);
  EXPECT_EQ(newest->role(), QAccessible::Row);
  const auto row = bucket_rows(latency.state(), first, first + 1).at(0);
  EXPECT_EQ(newest->text(QAccessible::Name),
            QString::fromStdString(row.cells[0].text + ", " + row.cells[1].text + ", " +
                                   row.cells[2].text + ", " + row.cells[3].text + ", " +
                                   row.cells[4].text + ", " + row.cells[5].text));
  EXPECT_EQ(list->indexOfChild(newest), 0);
  EXPECT_TRUE(table_rows->geometry().contains(
      table_rows->parentWidget()->mapFromGlobal(newest->rect().center())));
  delete view;

  auto& maps = open(View::Maps);
  wait_loaded();
  auto* map_rows_widget = maps.panel()->findChild<QWidget*>("maps-rows");
  ASSERT_NE(map_rows_widget, nullptr);
  auto* maps_list = QAccessible::queryAccessibleInterface(map_rows_widget);
  ASSERT_NE(maps_list, nullptr);
  ASSERT_EQ(maps_list->childCount(), 3);
  EXPECT_EQ(maps_list->child(0)->role(), QAccessible::Row);
  EXPECT_EQ(maps_list->child(0)->text(QAccessible::Name),
            "Mon 5 Jan, 11:30, de_inferno, now, 30 min so far");
  EXPECT_EQ(maps_list->child(1)->text(QAccessible::Name),
            QString::fromStdString(map_rows(maps.state(), 1, 2, kNow).at(0).label));
}

// The newest map of a server that does not answer is not said to run now.
TEST_F(HistoryViewTest, AnOfflineServersNewestMapDoesNotRunNow) {
  auto& maps = open(View::Maps, {kAddress, "Fixture server", 24, false, true});
  wait_loaded();
  auto* rows = maps.panel()->findChild<QWidget*>("maps-rows");
  ASSERT_NE(rows, nullptr);
  auto* list = QAccessible::queryAccessibleInterface(rows);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->childCount(), 3);
  EXPECT_EQ(list->child(0)->text(QAccessible::Name), "Mon 5 Jan, 11:30, de_inferno, no answer now");
  EXPECT_EQ(list->child(1)->text(QAccessible::Name),
            QString::fromStdString(map_rows(maps.state(), 1, 2, kNow).at(0).label));
  shot("maps-offline");
}

// With more map changes than fit, the list scrolls and its texts end before the scrollbar,
// the header's as the rows'.
TEST_F(HistoryViewTest, ALongMapListKeepsItsTextsClearOfTheScrollbar) {
  auto& maps = open_many_maps();
  auto* list = maps.maps_list();
  ASSERT_EQ(list->count(), 40u);
  auto* bar = list->findChild<kit::scrollbar::Scrollbar*>();
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(bar->isVisible());
  const auto row = map_rows(maps.state(), 0, 1, kNow).at(0);
  EXPECT_EQ(row.cells[2].text, "now, 3 h 2 min so far");
  const auto cells = list->cell_rects(row.cells, list->row_rect(0));
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_LE(cells[2].right(), bar->geometry().left());
  std::vector<Cell> header(3);
  header[0].width = dialogs::history::style::kHistory.started_width;
  header[2].width = dialogs::history::style::kHistory.ran_for_width;
  const auto heads = list->cell_rects(header, list->header_rect());
  EXPECT_EQ(heads[2].right(), cells[2].right());
  EXPECT_EQ(heads[1].left(), cells[1].left());
  shot("maps-long");
}

// The wheel moves the map list while it can move that way; at either end the turn goes on to
// the dialog around it.
TEST_F(HistoryViewTest, TheWheelPassesOnAtTheEndsOfTheMapList) {
  auto* list = open_many_maps().maps_list();
  ASSERT_EQ(list->count(), 40u);
  auto wheel = [&](int notches, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QPointF at = list->row_rect(1).center();
    QWheelEvent e(at, list->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                  modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list, &e);
    return e.isAccepted();
  };
  struct Step {
    int notches;
    bool moves;
  };
  // Up at the top, down to the bottom, down at the bottom, and back up.
  for (const Step step : {Step{1, false}, Step{-100, true}, Step{-1, false}, Step{1, true}}) {
    SCOPED_TRACE(step.notches);
    const float before = float(list->scroll().offset().y());
    EXPECT_EQ(wheel(step.notches), step.moves);
    EXPECT_EQ(float(list->scroll().offset().y()) != before, step.moves);
  }
  // Shift turns the wheel sideways, where the rows do not go: it passes on either way.
  for (const int notches : {1, -1}) {
    const float before = float(list->scroll().offset().y());
    EXPECT_FALSE(wheel(notches, Qt::ShiftModifier));
    EXPECT_EQ(float(list->scroll().offset().y()), before);
  }
}

// A bucket whose highest ping lies far above the value axis is marked as cut on the plot's
// top edge, and the 80 ms and 150 ms labels, close together on a tall axis, keep apart.
TEST_F(HistoryViewTest, ValuesAboveTheAxisAreMarkedAndGuideLabelsKeepApart) {
  auto& tall = own.emplace(false);
  std::string script =
      "BEGIN;\nINSERT INTO servers (id, address) VALUES (1, '" + std::string(kAddress) + "');\n";
  for (int i = 0; i < 200; ++i) {
    const std::int64_t t = kNow - 86400 + 300 + i * 300;
    script += "INSERT INTO samples VALUES (1, " + std::to_string(t) + ", 30, 5, 0, 24);\n";
  }
  // One bucket with a quick and a very slow answer: its average stays far below its highest.
  const std::int64_t slow = kNow - 3600;
  script += "INSERT INTO samples VALUES (1, " + std::to_string(slow + 10) + ", 30, 5, 0, 24);\n";
  script += "INSERT INTO samples VALUES (1, " + std::to_string(slow + 70) + ", 1999, 5, 0, 24);\n";
  script += "COMMIT;\n";
  sqlite3_cli(tall.path(), script);
  auto& v = open(View::Latency, {kAddress, "Fixture server", 24, false}, tall.source());
  wait_loaded();
  const auto model = v.state().chart();
  ASSERT_TRUE(model);
  ASSERT_LT(model->scales.top, 1999);

  const auto cut = kit::chart::cut_points(*model);
  ASSERT_EQ(cut.size(), 1u);
  const QImage plot = v.chart()->plot()->grab().toImage();
  // The mark sits on the top edge over the bucket (the plot draws inside its 1 px border).
  const int x = static_cast<int>(std::lround(cut[0])) + 1;
  EXPECT_GT(qGray(plot.pixel(x, 3)), 150) << x;
  EXPECT_LT(qGray(plot.pixel(x + 20, 3)), 100);

  const auto centres = v.chart()->guide_label_centres();
  ASSERT_EQ(centres.size(), 2u);
  ASSERT_TRUE(centres[0] && centres[1]);
  EXPECT_GE(std::abs(*centres[0] - *centres[1]), kit::style::kChart.label_height);
  // The lower label stays on its line.
  EXPECT_FLOAT_EQ(*centres[0], model->scales.y(80));
  shot("latency-cut");
}

TEST_F(HistoryViewTest, KeyboardHoverAndTheOrderOfEscape) {
  auto& v = open(View::Latency);
  wait_loaded();
  // Tab from the first range option: three more ranges, two forms, then the chart.
  for (int i = 0; i < 6; ++i) key(Qt::Key_Tab);
  auto* plot = v.chart()->plot();
  ASSERT_TRUE(plot->hasFocus());
  const std::size_t n = v.state().series()->points.size();
  key(Qt::Key_End);
  EXPECT_EQ(v.state().hover(), n - 1);
  key(Qt::Key_Left);
  EXPECT_EQ(v.state().hover(), n - 2);
  key(Qt::Key_Home);
  EXPECT_EQ(v.state().hover(), 0u);
  key(Qt::Key_PageDown);
  EXPECT_EQ(v.state().hover(), std::max<std::size_t>(1, n / 10));
  settle();
  EXPECT_TRUE(v.chart()->accessible_label().contains(": "));
  shot("latency-hover");
  key(Qt::Key_Escape);
  settle();
  EXPECT_EQ(v.state().hover(), std::nullopt);
  EXPECT_EQ(closes, 0);
  ASSERT_TRUE(view);
  key(Qt::Key_Escape);
  settle();
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(!view || view->isHidden());
}

// Each point picked from the keyboard is read out: the chart's readout is its name, and every
// new readout is told. Clearing it is told too.
TEST_F(HistoryViewTest, EveryNewReadoutIsTold) {
  auto& v = open(View::Latency);
  wait_loaded();
  for (int i = 0; i < 6; ++i) key(Qt::Key_Tab);
  auto* plot = v.chart()->plot();
  ASSERT_TRUE(plot->hasFocus());
  A11yEvents told;
  key(Qt::Key_End);
  settle();
  EXPECT_EQ(told.count(plot, QAccessible::NameChanged), 1);
  const QString last = QAccessible::queryAccessibleInterface(plot)->text(QAccessible::Name);
  EXPECT_EQ(last, v.chart()->accessible_label());
  key(Qt::Key_Left);
  settle();
  EXPECT_EQ(told.count(plot, QAccessible::NameChanged), 2);
  EXPECT_NE(QAccessible::queryAccessibleInterface(plot)->text(QAccessible::Name), last);
  key(Qt::Key_Escape);
  settle();
  EXPECT_EQ(told.count(plot, QAccessible::NameChanged), 3);
}

// The two pickers are groups of radio buttons: the chosen option is checked, and a new choice
// is told.
TEST_F(HistoryViewTest, PickersAreRadioGroups) {
  auto& v = open(View::Latency);
  wait_loaded();
  for (const char* id : {"history-range", "history-view"}) {
    auto* group = v.findChild<QWidget*>(id);
    ASSERT_NE(group, nullptr) << id;
    auto* a11y = QAccessible::queryAccessibleInterface(group);
    ASSERT_NE(a11y, nullptr);
    EXPECT_EQ(a11y->role(), QAccessible::Grouping) << id;
    int radios = 0;
    int checked = 0;
    for (int i = 0; i < a11y->childCount(); ++i) {
      QAccessibleInterface* child = a11y->child(i);
      if (!child || child->role() != QAccessible::RadioButton) continue;
      ++radios;
      EXPECT_TRUE(child->state().checkable);
      if (child->state().checked) ++checked;
    }
    EXPECT_EQ(radios, std::string(id) == "history-range" ? 4 : 2) << id;
    EXPECT_EQ(checked, 1) << id;
  }
  EXPECT_EQ(QAccessible::queryAccessibleInterface(v.findChild<QWidget*>("history-range"))
                ->text(QAccessible::Name),
            "Time range");
  auto checked_of = [&](int i) {
    auto* b = v.findChild<kit::button::Button*>(QString("history-range-%1").arg(i));
    return b && QAccessible::queryAccessibleInterface(b)->state().checked;
  };
  const int was = checked_of(0) ? 0 : checked_of(1) ? 1 : checked_of(2) ? 2 : 3;
  const int pick = (was + 1) % 4;
  auto* button = v.findChild<kit::button::Button*>(QString("history-range-%1").arg(pick));
  ASSERT_NE(button, nullptr);
  A11yEvents told;
  QTest::mouseClick(button, Qt::LeftButton);
  settle();
  EXPECT_TRUE(checked_of(pick));
  EXPECT_FALSE(checked_of(was));
  EXPECT_GE(told.count(button, QAccessible::StateChanged), 1);
}

TEST_F(HistoryViewTest, PointerHoverPicksTheNearestPoint) {
  auto& v = open(View::Players);
  wait_loaded();
  auto* plot = v.chart()->plot();
  const QPoint at(plot->width() - 3, 100);
  // Under a real display the pointer itself goes there too, or the display reports it
  // leaving the plot.
  QCursor::setPos(plot->mapToGlobal(at));
  QTest::mouseMove(plot, at);
  settle();
  const auto& model = *v.state().chart();
  // The plot's inner x (inside the 1 px border) on the model's 620 px scale.
  EXPECT_EQ(v.state().hover(),
            kit::chart::Scales::nearest(model.scales, model.times, plot->width() - 4.0f));
  EXPECT_GT(*v.state().hover(), v.state().series()->points.size() - 3);
  shot("players-hover");
}

TEST_F(HistoryViewTest, DemoRowsAndRunsWithoutHistoryShowTheirLine) {
  auto& demo = open(View::Latency, {kAddress, "Demo", std::nullopt, true});
  EXPECT_EQ(demo.error_text(), "Demo row: no history is recorded for it.");
  EXPECT_EQ(demo.state().reads_started(), 0u);
  QTest::mouseClick(demo.range_option(1), Qt::LeftButton);
  EXPECT_EQ(demo.state().reads_started(), 0u);
  delete view;
  auto& off = open(View::Maps, {kAddress, "x", std::nullopt, false}, Source{});
  EXPECT_EQ(off.error_text(), "History is off in this run (QLM_NO_HISTORY or a perf run).");
  EXPECT_EQ(off.maps_list()->empty_text(), "No map changes recorded yet");
  shot("off");
}

TEST_F(HistoryViewTest, ChartBeforeTheFirstResultSaysLoading) {
  auto store = data.start()->store()->get();
  {
    // The store is busy: the read waits at its lock.
    auto busy = store->lock();
    auto& v = open(View::Latency);
    EXPECT_TRUE(v.state().loading());
    EXPECT_EQ(v.chart()->props().empty, "Loading\u2026");
    EXPECT_FALSE(v.toolbar_loading());
  }
  wait_loaded();
  {
    auto busy = store->lock();
    QTest::mouseClick(view->range_option(1), Qt::LeftButton);
    settle();
    EXPECT_TRUE(view->toolbar_loading());
    EXPECT_TRUE(view->chart()->props().busy);
    EXPECT_EQ(view->state().range(), hist::Range::Week);
    ASSERT_TRUE(view->state().series());
    EXPECT_EQ(view->state().series()->step, hist::Step::FiveMinutes);  // the old one stays
  }
  wait_loaded();
  EXPECT_FALSE(view->chart()->props().busy);
  EXPECT_EQ(view->state().series()->step, hist::Step::Hour);
}

}  // namespace
