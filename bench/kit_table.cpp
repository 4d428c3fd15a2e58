// The virtual table at 100,000 rows: one paint of the visible rows and one key move. Both
// should cost the same at any row count.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include "keys/actions.h"
#include "kit/table/columns.h"
#include "kit/table/navigate.h"
#include "kit/table/table.h"
#include "ui/action.h"

namespace {

// A players-shaped delegate over generated rows.
class Rows : public kit::table::TableDelegate {
 public:
  explicit Rows(std::size_t n) : n_(n) {}
  std::string_view table_name() const override { return "players"; }
  std::string_view context_word() const override { return "PlayersTable"; }
  std::span<const kit::table::Column> columns() const override {
    return kit::table::PLAYER_COLUMNS;
  }
  kit::table::ColumnWidths& widths() override { return widths_; }
  kit::table::TableState& table_state() override { return state_; }
  void select_row(std::size_t row) override { selected_ = row; }
  std::optional<std::size_t> selected_row() const override { return selected_; }
  // Cells are made from the row number on request, so 100,000 rows take no storage here. The first
  // cell counts from 1 while the name uses the index: row 0 shows "1" and "Player 0".
  std::vector<kit::table::CellContent> render_cells(std::size_t row, bool) const override {
    std::vector<kit::table::CellContent> cells(6);
    cells[0].text = QString::number(row + 1);
    cells[1].text = QStringLiteral("Player %1").arg(row);
    cells[2].text = QString::number(row % 97);
    cells[3].text = QStringLiteral("12:34");
    cells[4].text = QString::number(row % 1000);
    cells[5].text = QStringLiteral("STEAM_0:1:%1").arg(row);
    return cells;
  }
  // A constant answer, and sort_by ignores its argument, so the generated order never changes
  // during a run.
  std::pair<std::uint8_t, bool> sort() const override { return {2, true}; }
  void sort_by(std::uint8_t) override {}
  std::size_t row_count() const override { return n_; }
  QString row_label(std::size_t row) const override { return QStringLiteral("Player %1").arg(row); }

 private:
  std::size_t n_;
  kit::table::ColumnWidths widths_{kit::table::PLAYER_COLUMNS};
  kit::table::TableState state_;
  std::optional<std::size_t> selected_;
};

// The window owns the table through Qt's parent link. Members are destroyed in reverse order, so
// the window and its table go before the rows the table was built on; keep rows declared first.
struct Fixture {
  Rows rows;
  QWidget window;
  kit::table::Table* table;
  explicit Fixture(std::size_t n) : rows(n) {
    table = new kit::table::Table(rows, "players", &window);
    table->setGeometry(0, 0, 900, 24 + 22 * 30);
    window.resize(900, 24 + 22 * 30);
    window.show();
    // Starting in the middle (row 500 of 1000) leaves neighbours on both sides for the key moves,
    // and the scroll request asks for that row to be in view.
    rows.select_row(n / 2);
    rows.table_state().scroll->request_scroll(n / 2);
    table->refresh();
  }
};

void BM_PaintVisibleRows(benchmark::State& state) {
  Fixture f(std::size_t(state.range(0)));
  // Allocated once outside the loop, so a round measures painting and not the image's allocation.
  QImage image(f.table->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter painter(&image);
    // Rendering into an image runs the paint within the call, without waiting for the event loop.
    f.table->viewport()->render(&painter);
    benchmark::DoNotOptimize(image.bits());
  }
  const auto [first, end] = f.table->painted_rows();
  // The range is half open, so the difference is the row count. It should match between the two
  // table sizes if only visible rows are painted.
  state.counters["rows_painted"] = double(end - first);
}

void BM_KeyMove(benchmark::State& state) {
  Fixture f(std::size_t(state.range(0)));
  bool down = true;
  for (auto _ : state) {
    // Through the table's own action handler, as a key press reaches it.
    ui::dispatch(f.table, down ? keys::SelectNext::name : keys::SelectPrev::name);
    // Alternating the direction keeps the selection near the middle however many rounds run,
    // instead of drifting to the table's end.
    down = !down;
  }
  benchmark::DoNotOptimize(f.rows.selected_row());
}

}  // namespace

// Two sizes a hundredfold apart make any cost that grows with the row count show up.
BENCHMARK(BM_PaintVisibleRows)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyMove)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  // Must come before the QApplication, which reads the platform when constructed. It replaces any
  // value already set in the environment.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The fixtures create widgets, which need a living QApplication; hence a main of its own here.
  // Qt also takes its own options out of argv before the benchmark library parses the rest.
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
