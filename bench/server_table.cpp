// The server table over 100,000 demo rows: one paint of the visible rows while scrolled to
// the middle, one key move and one scroll step. All should cost the same at any row count.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "demo/demo.h"
#include "keys/actions.h"
#include "keys/bindings.h"
#include "panels/server_table/server_table.h"
#include "ui/action.h"

namespace {

model::list::ServerList demo_list(std::size_t n) {
  std::vector<model::server::Entry> entries;
  std::vector<model::server::Live> live;
  std::vector<std::optional<std::string>> countries;
  for (auto& row : demo::make_servers(static_cast<std::uint32_t>(n))) {
    entries.push_back(row.entry);
    live.push_back(row.live);
    countries.emplace_back(row.country);
  }
  static const model::list::CountryLookup lookup;
  return model::list::ServerList::from_parts(std::move(entries), std::move(live),
                                             std::move(countries), false,
                                             model::list::SortKey::Index, lookup);
}

struct Fixture {
  model::list::ServerList list;
  ui::Entity owner;
  QWidget window;
  panels::server_table::ServerTable* table;
  explicit Fixture(std::size_t n) : list(demo_list(n)) {
    keys::install_bindings();
    panels::server_table::ListAccess access;
    access.owner = &owner;
    access.active_list = [this] { return &list; };
    access.source = [] { return persist::layout::SourceTab::Favorites; };
    table = new panels::server_table::ServerTable(std::move(access), &window);
    table->setGeometry(0, 0, 1100, 24 + 22 * 30);
    window.resize(1100, 24 + 22 * 30);
    window.show();
    table->select_only(n / 2);
    table->table()->refresh();
  }
};

void BM_ServerTablePaint(benchmark::State& state) {
  Fixture f(std::size_t(state.range(0)));
  auto* viewport = f.table->table()->viewport();
  QImage image(viewport->size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter painter(&image);
    viewport->render(&painter);
    benchmark::DoNotOptimize(image.bits());
  }
  const auto [first, end] = f.table->table()->painted_rows();
  state.counters["rows_painted"] = double(end - first);
}

void BM_ServerTableKeyMove(benchmark::State& state) {
  Fixture f(std::size_t(state.range(0)));
  bool down = true;
  for (auto _ : state) {
    ui::dispatch(f.table->table(), down ? keys::SelectNext::name : keys::SelectPrev::name);
    down = !down;
  }
  benchmark::DoNotOptimize(f.table->selected_row());
}

// One scroll step of state.range(1) px and the paint that follows, as while scrolling: a
// wheel notch is 66 px, a page of rows 660 px. With state.range(2) the steps have idle time
// between them, as steps at the pace of a hand or a held key do.
void BM_ServerTableScrollAndPaint(benchmark::State& state) {
  Fixture f(std::size_t(state.range(0)));
  auto* viewport = f.table->table()->viewport();
  auto& scroll = *f.table->table_state().scroll;
  QImage image(viewport->size(), QImage::Format_ARGB32_Premultiplied);
  float step = -float(state.range(1));
  for (auto _ : state) {
    scroll.set_offset(QPointF(0, scroll.offset().y() + step));
    if (scroll.offset().y() < -scroll.max_offset() + 1000 || scroll.offset().y() > -1000) {
      step = -step;
    }
    QPainter painter(&image);
    viewport->render(&painter);
    benchmark::DoNotOptimize(image.bits());
    if (state.range(2)) {
      // The idle time between scroll steps, when the table lays out the rows around the view.
      state.PauseTiming();
      QCoreApplication::processEvents();
      state.ResumeTiming();
    }
  }
}

}  // namespace

BENCHMARK(BM_ServerTablePaint)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServerTableKeyMove)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServerTableScrollAndPaint)
    ->Args({100000, 66, 0})
    ->Args({100000, 660, 0})
    ->Args({100000, 660, 1})
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
