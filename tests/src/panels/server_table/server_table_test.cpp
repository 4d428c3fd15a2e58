/*
 * Checks the server table on three levels: a bare table over generated demo rows, the functions
 * that turn one row into cells, and a table in a window driven by keys and the pointer. The table
 * reads its list through callbacks, so a test changes the list or the source first and, where the
 * view must follow, notifies the owner afterwards. Selection is stored in the list as entry
 * indices, while the table speaks of row positions, and the two differ once the list is sorted or
 * filtered. Messages to the workspace are read only after pending events have run.
 */
#include "panels/server_table/server_table.h"

#include <gtest/gtest.h>
#include <QAccessible>
#include <QDesktopServices>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include "demo/demo.h"
#include "keys/actions.h"
#include "kit/empty_state/icon.h"
#include "kit/table/table_header.h"
#include "panels/server_table/cells.h"
#include "support/a11y_events.h"
#include "support/selection_for_tests.h"
#include "table_fixture.h"
#include "ui/action.h"

namespace {

using panels::server_table::ServerTable;
using SourceTab = persist::layout::SourceTab;

// Splits the demo rows into three parallel vectors: position i in each one describes the same
// server, so they must grow together.
model::list::ServerList demo_list(std::uint32_t n) {
  std::vector<model::server::Entry> entries;
  std::vector<model::server::Live> live;
  std::vector<std::optional<std::string>> countries;
  for (auto& row : demo::make_servers(n)) {
    entries.push_back(row.entry);
    live.push_back(row.live);
    countries.emplace_back(row.country);
  }
  // Static, so that the lookup outlives the returned list whether or not the list holds on to it.
  static const model::list::CountryLookup lookup;
  return model::list::ServerList::from_parts(std::move(entries), std::move(live),
                                             std::move(countries), false,
                                             model::list::SortKey::Index, lookup);
}

// Pixels of a rectangle that differ from the window background.
int painted_pixels(const QImage& image, const QRect& rect) {
  // Only the top and bottom of the rectangle count; each line is scanned over the full image
  // width. The range is clamped to the image, so a rectangle wholly outside gives 0.
  int count = 0;
  for (int y = std::max(0, rect.top()); y <= std::min(image.height() - 1, rect.bottom()); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y) != QColor(0x0b, 0x0b, 0x0d)) ++count;
    }
  }
  return count;
}

// The demo rows without a window around them, as the workspace's perf runs see them.
class ServerTableTest : public ::testing::Test {
 protected:
  ServerTable& make(std::uint32_t rows) {
    // The list is filled before the table exists, because the callbacks below hand out its address
    // as soon as the table asks.
    list_ = demo_list(rows);
    panels::server_table::ListAccess access;
    access.active_list = [this] { return &list_; };
    access.favorites = [] { return true; };
    access.masters = [this] { return masters_; };
    table_ = std::make_unique<ServerTable>(std::move(access));
    table_->resize(900, 200);
    table_->show();
    // The tests go straight on to grab() or painted_rows() without running the event loop, so the
    // table is brought up to date here.
    table_->table()->refresh();
    return *table_;
  }
  // Declared before the table and therefore destroyed after it, so the callbacks never point at a
  // dead list.
  model::list::ServerList list_;
  bool masters_ = false;
  std::unique_ptr<ServerTable> table_;
};

TEST_F(ServerTableTest, PaintsOnlyTheRowsThatExist) {
  auto& table = make(3);
  auto* kit = table.table();
  const QImage image = kit->grab().toImage();
  for (std::size_t p = 0; p < 3; ++p) {
    EXPECT_GT(painted_pixels(image, kit->row_rect(p).toRect()), 50) << p;
  }
  // Shifting the last row's rectangle down by 44 px lands in the area below the rows, which must
  // show nothing but background.
  EXPECT_EQ(painted_pixels(image, kit->row_rect(2).translated(0, 2 * 22).toRect()), 0);
}

TEST_F(ServerTableTest, SortingByPlayersStartsDescendingAndFlips) {
  auto& table = make(20);
  // A newly chosen column starts in its own direction, descending for Players and ascending for
  // Map. Only choosing the same column again flips it.
  table.sort_by_column(7);
  EXPECT_EQ(list_.sort_key(), model::list::SortKey::Players);
  EXPECT_TRUE(list_.descending());
  table.sort_by_column(7);
  EXPECT_FALSE(list_.descending());
  table.sort_by_column(6);
  EXPECT_EQ(list_.sort_key(), model::list::SortKey::Map);
  EXPECT_FALSE(list_.descending());
  table.sort_by_column(1);  // icon columns do not sort
  EXPECT_EQ(list_.sort_key(), model::list::SortKey::Map);
}

TEST_F(ServerTableTest, MasterColumnFollowsTheSourceAndSelectionClampsToTheEnd) {
  auto& table = make(5);
  EXPECT_EQ(table.column_count(), 10u);
  // No notification is sent: the column count comes from the callback on each call.
  masters_ = true;
  EXPECT_EQ(table.column_count(), 11u);
  table.select_only(99);
  // Row 99 does not exist, so the last visible row is taken. The focus is an entry index, hence
  // the comparison with visible() and not with a row number.
  EXPECT_EQ(list_.selection().focus(), list_.visible().back());
  EXPECT_EQ(list_.selection().count(), 1u);
}

TEST_F(ServerTableTest, RemoveAndEditSkipDemoRows) {
  auto& table = make(3);
  int events = 0;
  QObject receiver;
  // The fixture reports the list as favourites, so the demo rows are the only reason for silence
  // here.
  table.events().subscribe(&receiver, [&](const auto&) { ++events; });
  table.select_only(0);
  table.remove_selected();
  table.edit_focused();
  // A queued delivery gets its chance before the count is read; otherwise zero would prove
  // nothing.
  QCoreApplication::processEvents();
  EXPECT_EQ(events, 0);
}

TEST_F(ServerTableTest, ScrollingPaintsTheRowsInViewOnly) {
  auto& table = make(5000);
  table.select_only(4000);
  table.table()->grab();
  // The range is half-open, so `end` must be greater than 4000 for that row to have been painted.
  const auto [first, end] = table.table()->painted_rows();
  EXPECT_LE(first, 4000u);
  EXPECT_GT(end, 4000u);
  EXPECT_LE(end - first, 10u);
}

TEST(ServerCells, ColoursFollowAnswerSelectionAndRoom) {
  // The row starts with nothing known about the server and gains state step by step. Each check
  // rests on the assignments before it, so their order matters.
  model::list::Row row;
  EXPECT_EQ(panels::server_table::text_look(row, 5, false).color, QColor(0xa1, 0xa1, 0xa1));
  EXPECT_EQ(panels::server_table::text_look(row, 6, false).color, QColor(0x92, 0x92, 0x92));
  EXPECT_EQ(panels::server_table::text_look(row, 6, true).color, QColor(0xa1, 0xa1, 0xa1));
  EXPECT_DOUBLE_EQ(panels::server_table::icon_opacity(row), 0.4);
  // Being offline overrides the dimmed colour of a server that has not answered.
  row.offline = true;
  EXPECT_EQ(panels::server_table::text_look(row, 6, false).color, QColor(0xff, 0x64, 0x67, 0xe0));
  row.offline = false;
  row.has_info = true;
  EXPECT_EQ(panels::server_table::text_look(row, 6, false).color, QColor(0x78, 0xbf, 0xf9, 0xc0));
  row.answered = true;
  // A room of 0 on an answered row turns the Players text green and heavy; a room of 1 brings back
  // the ordinary colour.
  row.room = 0;
  const auto full = panels::server_table::text_look(row, 7, false);
  EXPECT_EQ(full.color, QColor(0x5c, 0xdc, 0x78));
  EXPECT_EQ(full.font.weight, 600);
  row.room = 1;
  EXPECT_EQ(panels::server_table::text_look(row, 7, false).color, QColor(0xa1, 0xa1, 0xa1));
  EXPECT_EQ(panels::server_table::text_look(row, 0, true).color, QColor(0xd4, 0xd4, 0xd4));
  EXPECT_EQ(panels::server_table::text_look(row, 5, false).color, QColor(0xfa, 0xfa, 0xfa));
}

// The largest alpha of an image: how opaque its most opaque pixel is.
int max_alpha(const QPixmap& pixmap) {
  // A null pixmap gives an empty image, so the loops do not run and the result is 0.
  const QImage image = pixmap.toImage();
  int best = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) best = std::max(best, image.pixelColor(x, y).alpha());
  }
  return best;
}

TEST(ServerCells, IconsTintAndFadeAndTextsCarryTheirLook) {
  // The flag is twice the size it is shown at: 32 by 22 pixels become 16 by 11 in the cell.
  auto flag = std::make_shared<QImage>(32, 22, QImage::Format_ARGB32);
  flag->fill(Qt::red);
  model::list::Row row;
  row.secure = true;
  row.password = true;
  row.flag = flag;
  auto cells = panels::server_table::row_cells(row, false, false, 1.0, nullptr);
  ASSERT_EQ(cells.size(), 10u);
  // The third argument adds the Master column, which makes eleven cells out of ten.
  EXPECT_EQ(panels::server_table::row_cells(row, false, true, 1.0, nullptr).size(), 11u);
  EXPECT_EQ(cells[1].icon.deviceIndependentSize(), QSizeF(14, 14));
  EXPECT_TRUE(cells[2].icon.isNull());  // no game icon yet
  EXPECT_EQ(cells[3].icon.deviceIndependentSize(), QSizeF(16, 11));
  EXPECT_EQ(cells[4].icon.deviceIndependentSize(), QSizeF(12, 12));
  // Never answered: every image at 40 %.
  for (std::size_t c : {1u, 3u, 4u}) EXPECT_NEAR(max_alpha(cells[c].icon), 102, 2) << c;
  row.answered = true;
  row.room = 0;
  // The row is now both answered and selected: the answer lifts the fade, and the selection picks
  // the lighter tint.
  cells = panels::server_table::row_cells(row, true, false, 1.0, nullptr);
  for (std::size_t c : {1u, 3u, 4u}) EXPECT_EQ(max_alpha(cells[c].icon), 255) << c;
  // Selected rows tint their icons lighter.
  EXPECT_EQ(cells[1].icon.toImage().pixelColor(7, 3).rgb(), QColor(0xd4, 0xd4, 0xd4).rgb());
  EXPECT_EQ(cells[7].weight, 600);
  EXPECT_EQ(cells[5].font_px, 12.5f);
  // These are the text columns; 1 to 4 hold icons and have no text to shorten.
  for (std::size_t c : {0u, 5u, 6u, 7u, 8u, 9u}) EXPECT_TRUE(cells[c].elide) << c;

  // A row without flags leaves its icon cells empty, and no placeholder is drawn.
  model::list::Row plain;
  cells = panels::server_table::row_cells(plain, false, false, 1.0, nullptr);
  for (std::size_t c : {1u, 2u, 3u, 4u}) EXPECT_TRUE(cells[c].icon.isNull()) << c;
}

// The password cell shows the bundled padlock glyph in the cell's tint, not a drawing of
// its own.
TEST(ServerCells, LockCellIsTheBundledPadlockGlyph) {
  const QByteArray glyph = kit::empty_state::bundled_icon(QStringLiteral("lock-fill"));
  // Without this guard a missing glyph would leave the expected image blank and blur what the test
  // compares.
  ASSERT_FALSE(glyph.isEmpty());
  model::list::Row row;
  row.password = true;
  // An unanswered row would be faded to 40 %, and its alpha could not match the glyph drawn below
  // at full strength.
  row.answered = true;
  for (const bool selected : {false, true}) {
    for (const qreal dpr : {1.0, 2.0}) {
      const auto cells = panels::server_table::row_cells(row, selected, false, dpr, nullptr);
      const QImage shown = cells[4].icon.toImage().convertToFormat(QImage::Format_ARGB32);
      const QColor tint = panels::server_table::secondary_color(selected);
      QByteArray markup = glyph;
      // The glyph names its colour "currentColor", so the tint is written into the markup before
      // it is rendered.
      markup.replace("currentColor", tint.name(QColor::HexRgb).toLatin1());
      QImage expected(shown.size(), QImage::Format_ARGB32_Premultiplied);
      expected.fill(Qt::transparent);
      {
        // The painter lives in its own block because it must finish before the image is converted.
        QPainter p(&expected);
        p.setRenderHint(QPainter::Antialiasing);
        // Drawn at the icon's real pixel size, so the case with a ratio of 2 compares a sharp
        // glyph with a sharp glyph and not with an enlarged one.
        QSvgRenderer(markup).render(&p, QRectF(QPointF(0, 0), QSizeF(shown.size())));
      }
      expected = expected.convertToFormat(QImage::Format_ARGB32);
      int differing = 0;
      for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
          // Only the alpha is compared, that is the shape. A difference of up to 2 counts as
          // rounding.
          if (std::abs(qAlpha(shown.pixel(x, y)) - qAlpha(expected.pixel(x, y))) > 2) ++differing;
        }
      }
      EXPECT_EQ(differing, 0) << selected << " " << dpr;
      // The keyhole is cut out of the solid body.
      const QPoint keyhole(shown.width() / 2, shown.height() * 152 / 256);
      const QPoint body(shown.width() / 4, shown.height() * 190 / 256);
      EXPECT_EQ(qAlpha(shown.pixel(body)), 255);
      // The limit is not 0, because in so small an icon the edge smoothing lets the body bleed
      // into the hole.
      EXPECT_LT(qAlpha(shown.pixel(keyhole)), 200);
    }
  }
}

TEST(ServerCells, CellTextsForMeasuring) {
  model::list::Row row;
  // An icon column has no text to measure, and column 10 exists only with the Master column
  // switched on.
  EXPECT_FALSE(panels::server_table::row_cell_text(row, 1, false));
  EXPECT_FALSE(panels::server_table::row_cell_text(row, 10, false));
  // The Master cell counts as text even when the row has nothing to put in it.
  ASSERT_TRUE(panels::server_table::row_cell_text(row, 10, true));
  EXPECT_EQ(panels::server_table::row_cell_text(row, 5, false)->font_px, 12.5f);
  EXPECT_EQ(panels::server_table::row_cell_text(row, 8, false)->font_px, 12.0f);
}

// --- in a window, driven by keys and the pointer -----------------------------------------

TEST_F(TableTest, HeaderClicksSortAndKeepTheFocusedRowInView) {
  open(servers(60));
  auto* header = table->table()->header();
  auto click_header = [&](std::size_t column) {
    QTest::mouseClick(header, Qt::LeftButton, {}, header->cell_rect(column).center().toPoint());
  };
  key(Qt::Key_End);
  // An empty rectangle means that the row is not painted at present, so this shows that the table
  // has scrolled away from the top.
  EXPECT_TRUE(table->table()->row_rect(0).isEmpty());
  click_header(0);  // by index again: descending, the focused last server moves to the top
  EXPECT_TRUE(list.descending());
  // The focus belongs to the server and not to the position: entry 59 moves from row 59 to row 0
  // and the view follows it.
  EXPECT_EQ(table->selected_row(), 0u);
  EXPECT_FALSE(table->table()->row_rect(0).isEmpty());

  click_header(7);
  EXPECT_EQ(list.sort_key(), model::list::SortKey::Players);
  EXPECT_TRUE(list.descending());
  click_header(7);
  EXPECT_FALSE(list.descending());
  click_header(6);
  EXPECT_EQ(list.sort_key(), model::list::SortKey::Map);
  EXPECT_FALSE(list.descending());
  // The sorted column carries its direction in the label, here the upward triangle for ascending.
  EXPECT_EQ(header->cell_label(6), QStringLiteral("Map \u25B4"));
}

TEST_F(TableTest, ASingleSelectedRowDrawsTheFocusBarAndIsTheActiveRow) {
  window.resize(1360, 860);
  open(servers(6));
  table->setGeometry(0, 100, 1360, 700);
  settle();
  click(1);
  key(Qt::Key_Down);
  ASSERT_EQ(selected_rows(), std::vector<std::size_t>{2});
  auto* kit = table->table();
  // Only the viewport is grabbed, without the header, so the coordinates of row_point() fit the
  // image directly.
  const QImage image = kit->viewport()->grab().toImage();
  image.save(QCoreApplication::applicationDirPath() + "/table-one-row-focused.png");
  const int y = row_point(2).y();
  const QColor bar(0xe5, 0xe5, 0xe5);
  const QColor selected(0x26, 0x26, 0x26);
  // The bar is two pixels wide: x = 0 and 1 show it, and x = 2 is already the selected row's
  // background.
  EXPECT_EQ(image.pixelColor(0, y), bar);
  EXPECT_EQ(image.pixelColor(1, y), bar);
  EXPECT_EQ(image.pixelColor(2, y), selected);
  // Row 1 was clicked first and has lost the focus, so its bar must be gone.
  EXPECT_NE(image.pixelColor(0, row_point(1).y()), bar);
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(kit);
  ASSERT_NE(a, nullptr);
  QAccessibleInterface* focused = a->focusChild();
  ASSERT_NE(focused, nullptr);
  EXPECT_TRUE(focused->state().active);
  EXPECT_TRUE(focused->state().selected);
  EXPECT_EQ(focused->text(QAccessible::Name), table->row_label(2));
}

TEST_F(TableTest, SelectionRules) {
  open(servers(6));
  // A row past the end selects the last one, as 99 does here with six rows.
  table->select_row(std::size_t(99));
  EXPECT_EQ(selected_rows(), std::vector<std::size_t>{5});
  EXPECT_EQ(table->selected_row(), 5u);

  // Toggling the only selected row leaves it selected.
  click(2);
  click(2, Qt::ControlModifier);
  EXPECT_EQ(selected_rows(), std::vector<std::size_t>{2});
  // Exactly one row may count as focused, so the others are checked as well.
  for (std::size_t r = 0; r < 6; ++r) EXPECT_EQ(table->row_focused(r), r == 2) << r;
  // A Ctrl-click that adds a row also moves the focus to it.
  click(4, Qt::ControlModifier);
  EXPECT_EQ(selected_rows(), (std::vector<std::size_t>{2, 4}));
  EXPECT_TRUE(table->row_focused(4));
  EXPECT_FALSE(table->row_focused(2));

  // Select all keeps the focus; Escape collapses to it.
  key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(selected_rows().size(), 6u);
  EXPECT_EQ(table->selected_row(), 4u);
  key(Qt::Key_Escape);
  EXPECT_EQ(selected_rows(), std::vector<std::size_t>{4});

  // Shift-extending once the anchor row is hidden extends from the focused row. Rows in a
  // group are hidden by showing only the ungrouped ones.
  const model::list::CountryLookup lookup;
  auto group = [&](std::vector<std::size_t> entries, const char* name) {
    std::vector<model::list::MetaUpdate> updates;
    // The numbers are positions in entries(), which filtering does not change. An empty name takes
    // the entry out of its group again.
    for (std::size_t i : entries) updates.push_back({list.entries()[i].id, "", name, ""});
    list.update_metas(updates, lookup);
  };
  click(1);
  click(3, Qt::ShiftModifier);  // anchor row 1 (entry 1), focus entry 3
  group({1}, "hidden");
  model::list::ListFilter ungrouped;
  ungrouped.group = model::list::GroupFilter::ungrouped();
  list.set_filter(ungrouped);
  // Row 4 is the target and focused entry 3 now sits at row 2, so rows 2 to 4 become selected. The
  // anchor is reported as entry 3, not as a row.
  table->extend_selection(4, kit::table::ExtendMode::Range);  // rows now hold entries 0,2,3,4,5
  EXPECT_EQ(selected_rows(), (std::vector<std::size_t>{2, 3, 4}));
  EXPECT_EQ(list.selection().anchor(), 3u);
  // With the focused row hidden too, only the target row is selected and anchors.
  group({1}, "");
  // After the last step the anchor is entry 3 and the focus entry 5, so hiding 3 to 5 takes both
  // away.
  group({3, 4, 5}, "hidden");  // rows now hold entries 0,1,2
  table->extend_selection(1, kit::table::ExtendMode::Range);
  EXPECT_EQ(selected_rows(), std::vector<std::size_t>{1});
  EXPECT_EQ(list.selection().anchor(), 1u);
}

TEST_F(TableTest, BrowserEventsBringTheFocusedRowIntoView) {
  open(servers(100));
  list.focus_entry(80);  // as the browser selects an address
  ASSERT_TRUE(browser_event);
  // Changing the focus in the list alone does not scroll; the view catches up when the event
  // arrives.
  EXPECT_TRUE(table->table()->row_rect(80).isEmpty());
  browser_event();
  EXPECT_FALSE(table->table()->row_rect(80).isEmpty());
}

TEST_F(TableTest, SelectingInAnEmptyListOnlyNotifies) {
  open({});
  int notified = 0;
  ui::observe(&owner, &receiver, [&] { ++notified; });
  table->select_row(std::size_t(3));
  // Observers hear of the request exactly once, although there is no row to select.
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(list.selection().count(), 0u);
  EXPECT_FALSE(table->selected_row());
}

TEST_F(TableTest, TheEmptyViewStandsInForMissingRows) {
  QPointer<QWidget> made;
  std::function<void()> refocus;
  // Set before the table is opened, so that the table finds the factory when it meets the empty
  // list. The refocus callback is kept here on purpose longer than the table lives.
  empty_view = [&](QWidget* parent, std::function<void()> focus_table) {
    made = new QWidget(parent);
    refocus = std::move(focus_table);
    return made.data();
  };
  open({});
  ASSERT_TRUE(made);
  EXPECT_TRUE(made->isVisible());
  // The focus is moved elsewhere first, so that the check below proves that the callback brought
  // it back.
  field->setFocus();
  refocus();
  EXPECT_TRUE(table->table()->hasFocus());
  list = make_list(servers(2));
  owner.notify();
  EXPECT_FALSE(made->isVisible());
  delete table;
  table = nullptr;
  refocus();  // the table is gone: nothing happens
}

TEST_F(TableTest, CopyAddressCopiesTheSelectionInTableOrder) {
  open(servers(5));
  // A known text on the clipboard shows whether a copy took place at all.
  QGuiApplication::clipboard()->setText("before");
  model::list::SelectionForTests::reset(list);
  key(Qt::Key_C, Qt::ControlModifier);  // nothing selected or focused
  EXPECT_EQ(clipboard(), "before");
  click(3);
  click(0, Qt::ControlModifier);
  click(1, Qt::ControlModifier);
  key(Qt::Key_C, Qt::ControlModifier);
  // The clicks went to rows 3, 0 and 1, yet the addresses come out in row order, separated by line
  // breaks with none at the end.
  EXPECT_EQ(clipboard(), "192.0.2.1:27015\n192.0.2.2:27015\n192.0.2.4:27015");
  // A focused row whose selection is hidden copies itself alone.
  model::list::SelectionForTests::clear(list);
  key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard(), "192.0.2.2:27015");
}

TEST_F(TableTest, RemoveAndEditReportToTheWorkspace) {
  auto rows = servers(4);
  rows[3].demo = true;
  open(rows);
  click(1);
  model::list::SelectionForTests::clear(list);  // focused, nothing selected
  key(Qt::Key_Delete);
  click(0);
  click(2, Qt::ShiftModifier);
  key(Qt::Key_Backspace);
  // Three rows are selected, but Edit takes only the focused one, row 2, where the Shift-click
  // ended.
  key(Qt::Key_E, Qt::ControlModifier);
  click(3);  // the demo row
  key(Qt::Key_E, Qt::ControlModifier);
  key(Qt::Key_Delete);
  settle();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(std::get<panels::server_table::Remove>(events[0]).ids,
            std::vector<std::string>{"source:192.0.2.2:27015"});
  EXPECT_EQ(std::get<panels::server_table::Remove>(events[1]).ids,
            (std::vector<std::string>{"source:192.0.2.1:27015", "source:192.0.2.2:27015",
                                      "source:192.0.2.3:27015"}));
  EXPECT_EQ(std::get<panels::server_table::Edit>(events[2]).id, "source:192.0.2.3:27015");

  // Only the favourites are edited or removed here.
  events.clear();
  // No notification follows, so this also shows that the source is read at the moment of the key
  // press.
  source = SourceTab::Internet;
  click(1);
  key(Qt::Key_Delete);
  key(Qt::Key_E, Qt::ControlModifier);
  settle();
  EXPECT_TRUE(events.empty());
}

TEST_F(TableTest, EnterAndDoubleClickActivate) {
  open(servers(3));
  model::list::SelectionForTests::reset(list);
  key(Qt::Key_Return);  // no focused row
  click(1);
  key(Qt::Key_Return);
  // A double click also contains ordinary presses. It must still send one activation only, and it
  // moves the focus to its row.
  QTest::mouseDClick(table->table()->viewport(), Qt::LeftButton, {}, row_point(2));
  settle();
  ASSERT_EQ(events.size(), 2u);
  for (const auto& e : events)
    EXPECT_TRUE(std::holds_alternative<panels::server_table::Activate>(e));
  EXPECT_EQ(table->selected_row(), 2u);
}

// Receives the "steam" links the table opens.
class UrlSink : public QObject {
  Q_OBJECT
 public:
  std::vector<QUrl> urls;
 public Q_SLOTS:
  // The link handler is found by its slot name at run time, so this has to stay a real slot of a
  // Q_OBJECT class. Because the class is defined in a .cpp file, the generated moc code is
  // included at the end.
  void open(const QUrl& url) { urls.push_back(url); }
};

TEST_F(TableTest, ConnectOpensTheSteamLinkAndRecordsIt) {
  UrlSink sink;
  // Takes over "steam" links for the length of the test, so that no outside program is started.
  QDesktopServices::setUrlHandler("steam", &sink, "open");
  open({{"192.0.2.7:27015"}, {"not an address"}});
  click(1);
  ui::dispatch(table->table(), keys::ConnectServer::name);
  // Row 0 has no usable address, so it must neither open a link nor be recorded as a connection.
  click(0);
  ui::dispatch(table->table(), keys::ConnectServer::name);
  // Unregistered while the sink, a local object, is still alive.
  QDesktopServices::unsetUrlHandler("steam");
  ASSERT_EQ(sink.urls.size(), 1u);
  EXPECT_EQ(sink.urls[0].toString(), "steam://connect/192.0.2.7:27015");
  EXPECT_EQ(connects, std::vector<std::string>{"192.0.2.7:27015"});
}

TEST_F(TableTest, ColumnWidthsAreSharedBetweenBothTablesAndReported) {
  open(servers(3), SourceTab::Masters);
  owner.notify();
  EXPECT_EQ(table->column_count(), 11u);
  EXPECT_EQ(table->table()->label(), "Masters servers");
  // Map and Master resized in the eleven-column table.
  ASSERT_TRUE(table->widths().set(6, 150, 800));
  ASSERT_TRUE(table->widths().set(10, 110, 800));
  // Passes the new widths to the other table and reports them; set() alone changes only the table
  // on show.
  table->columns_resized();
  source = SourceTab::Favorites;
  owner.notify();
  EXPECT_EQ(table->column_count(), 10u);
  EXPECT_EQ(table->table()->label(), "Favorites servers");
  EXPECT_EQ(table->widths().current[6].px, 150);
  // A resize in the ten-column table keeps the Master width.
  ASSERT_TRUE(table->widths().set(7, 100, 800));
  table->columns_resized();
  // The ten-column table knows no Master width, so its resize must leave the stored 110 untouched.
  EXPECT_EQ(table->widths_of(true).current[10].px, 110);
  EXPECT_EQ(table->widths_of(true).current[7].px, 100);
  settle();
  ASSERT_EQ(events.size(), 2u);
  // The report names columns by title and holds the changed widths of both tables together, so
  // Master appears although the last resize was made without it.
  const std::map<std::string, float> last{{"Map", 150}, {"Master", 110}, {"Players", 100}};
  EXPECT_EQ(std::get<panels::server_table::ColumnsResized>(events[1]).widths, last);

  table->reset_columns();
  EXPECT_TRUE(table->widths_of(true).changed().empty());
  EXPECT_TRUE(table->widths_of(false).changed().empty());
  // Restored widths go to both tables by column name, and Master applies only to the one that has
  // the column.
  table->restore_columns({{"Ping", 90}, {"Master", 120}, {"VAC", 2}});
  EXPECT_EQ(table->widths_of(false).current[8].px, 90);
  EXPECT_EQ(table->widths_of(true).current[8].px, 90);
  EXPECT_EQ(table->widths_of(true).current[10].px, 120);
  EXPECT_EQ(table->widths_of(false).current[1].px, 16);  // never under an icon's width
}

TEST_F(TableTest, EachSourceKeepsItsOwnScrollPosition) {
  open(servers(200));
  key(Qt::Key_End);
  settle();
  const float favorites_offset = table->table_state().scroll->offset().y();
  // The offset is negative once the table is scrolled down; 0 is the top.
  EXPECT_LT(favorites_offset, 0);
  source = SourceTab::History;
  owner.notify();
  // A source shown for the first time starts at the top and does not inherit the other list's
  // offset.
  EXPECT_EQ(table->table_state().scroll->offset().y(), 0);
  source = SourceTab::Favorites;
  owner.notify();
  EXPECT_EQ(table->table_state().scroll->offset().y(), favorites_offset);
  // Switching the source back and forth must not cost the table its keyboard focus.
  EXPECT_TRUE(table->focus_handle().is_focused());
}

TEST_F(TableTest, MovesByKeyAndPressReportTheFocusedRowAndTheSelection) {
  open(servers(40));
  auto* kit = table->table();
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(kit);
  ASSERT_NE(a, nullptr);
  // Created after the list is open, so the events of opening do not enter the counts.
  A11yEvents seen;
  // The row an event names, as the table's child.
  auto named = [&](QAccessible::Event type) -> QString {
    const auto* e = seen.last(kit, type);
    if (!e) return "none";
    // The event holds a child number only, so it is resolved while the row is still among the
    // table's children. "none" and "not a row" tell a missing event from a wrong target.
    QAccessibleInterface* row = a->child(e->child);
    return row && row->role() == QAccessible::Row ? row->text(QAccessible::Name) : "not a row";
  };
  // The focused row is told as focused and as the table's active descendant.
  auto expect_focus_on = [&](std::size_t row) {
    // The count must be exactly 1, since a second event would make a screen reader repeat the row.
    // This is why the record is cleared before each move.
    EXPECT_EQ(seen.count(kit, QAccessible::Focus), 1) << row;
    EXPECT_EQ(seen.count(kit, QAccessible::ActiveDescendantChanged), 1) << row;
    EXPECT_EQ(named(QAccessible::Focus), table->row_label(row));
    EXPECT_EQ(named(QAccessible::ActiveDescendantChanged), table->row_label(row));
    ASSERT_NE(a->focusChild(), nullptr);
    EXPECT_EQ(a->focusChild()->text(QAccessible::Name), table->row_label(row));
  };
  click(2);
  expect_focus_on(2);
  seen.clear();
  key(Qt::Key_Down);
  expect_focus_on(3);
  EXPECT_EQ(named(QAccessible::Selection), table->row_label(3));

  // Shift extends: the selection changed within the table, the focus moved on.
  seen.clear();
  key(Qt::Key_Down, Qt::ShiftModifier);
  expect_focus_on(4);
  EXPECT_EQ(seen.count(kit, QAccessible::SelectionWithin), 1);
  EXPECT_EQ(seen.count(kit, QAccessible::Selection), 0);

  // End scrolls the last row in: it is among the table's children when it is told.
  seen.clear();
  key(Qt::Key_End);
  expect_focus_on(39);

  // A move that goes nowhere tells no new focus.
  seen.clear();
  key(Qt::Key_Down);
  EXPECT_EQ(seen.count(kit, QAccessible::Focus), 0);
  EXPECT_EQ(seen.count(kit, QAccessible::ActiveDescendantChanged), 0);
}

TEST_F(TableTest, TheTableDescribesItsMultipleSelection) {
  open(servers(3));
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(table->table());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->text(QAccessible::Description), panels::server_table::selection_description());
  // Naming the label style checks both wordings on any platform; the call above uses the
  // platform's own.
  EXPECT_EQ(panels::server_table::selection_description(keys::LabelStyle::Glyphs),
            "Multiple selection: Shift-click or Command-click, Shift with the arrow keys, "
            "Command-A for all");
  EXPECT_EQ(panels::server_table::selection_description(keys::LabelStyle::Words),
            "Multiple selection: Shift-click or Ctrl-click, Shift with the arrow keys, "
            "Ctrl-A for all");
}

TEST_F(TableTest, TheFocusRingShowsWhileTheKeyboardHoldsTheTable) {
  open(servers(30));
  auto* kit = table->table();
  const QColor ring(0xa1, 0xa1, 0xa1);
  // The ring's four edges, in the table's coordinates: header and body alike.
  auto ring_shown = [&] {
    // The whole widget is grabbed, because the ring runs around the header too. The last of the
    // five points, (0, 5), tests the left edge beside the header.
    const QImage image = kit->grab().toImage();
    const int w = image.width(), h = image.height();
    for (const QPoint p : {QPoint(w / 2, 0), QPoint(0, h / 2), QPoint(w - 1, h / 2),
                           QPoint(w / 2, h - 1), QPoint(0, 5)}) {
      if (image.pixelColor(p) != ring) return false;
    }
    return true;
  };
  other->setFocus();
  settle();
  EXPECT_FALSE(ring_shown());
  // Tab from the neighbouring widget gives the table its focus by keyboard, which is what the ring
  // depends on.
  key(Qt::Key_Tab);
  ASSERT_TRUE(kit->hasFocus());
  EXPECT_TRUE(ring_shown());
  kit->grab().save(QCoreApplication::applicationDirPath() + "/table-focus-ring.png");
  // A press on a row keeps the focus but ends the keyboard's mark; a key brings it back.
  click(3);
  ASSERT_TRUE(kit->hasFocus());
  EXPECT_FALSE(ring_shown());
  key(Qt::Key_Down);
  EXPECT_TRUE(ring_shown());
  // Leaving takes it away.
  key(Qt::Key_Tab);
  EXPECT_FALSE(kit->hasFocus());
  EXPECT_FALSE(ring_shown());
}

}  // namespace

#include "server_table_test.moc"
