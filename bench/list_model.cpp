// Server list model at 100,000 rows: building the rows, a full re-filter, a full re-sort and
// one batch of 1,000 answers. Prints the heap bytes each row costs beside its target, and the
// sizes of the per-row structures.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "model/list/server_list.h"

namespace {

constexpr std::size_t kRows = 100000;
constexpr std::size_t kBatch = 1000;

// Counts row builds: every row of the bench has a country, so each build asks once.
class CountingLookup : public model::list::CountryLookup {
 public:
  mutable std::size_t asked = 0;
  model::list::FlagImage flag(std::string_view) const override {
    ++asked;
    return nullptr;
  }
  std::optional<model::list::RegionCode> region(std::string_view code) const override {
    return static_cast<model::list::RegionCode>(code[0] % 8);
  }
};

const char* const kMaps[] = {"de_dust2",    "cs_office", "de_inferno",   "ctf_2fort",
                             "cp_badlands", "de_nuke",   "koth_harvest", "dm_lockdown"};
const char* const kCountries[] = {"de", "us", "fr", "se", "pl", "br", "jp", "au"};

qlm_core::a2s::ServerInfo make_info(std::size_t i, std::mt19937& rng) {
  qlm_core::a2s::ServerInfo info;
  info.name = fmt::format("Public Server #{} | {} 24/7 [EU]", i, kMaps[i % 8]);
  info.map = kMaps[rng() % 8];
  info.game = "Counter-Strike";
  info.folder = "cstrike";
  info.app_id = 240;
  info.max_players = static_cast<std::uint8_t>(8 + rng() % 57);
  info.players = static_cast<std::uint8_t>(rng() % (info.max_players + 1));
  info.bots = static_cast<std::uint8_t>(rng() % 3);
  info.vac = rng() % 2;
  return info;
}

struct Parts {
  std::vector<model::server::Entry> entries;
  std::vector<model::server::Live> live;
  std::vector<std::optional<std::string>> countries;
};

Parts make_parts() {
  std::mt19937 rng(42);
  Parts parts;
  parts.entries.reserve(kRows);
  parts.live.resize(kRows);
  parts.countries.reserve(kRows);
  for (std::size_t i = 0; i < kRows; ++i) {
    // Never contacted: the benchmarking range 198.18.0.0/15 holds every row.
    auto address = fmt::format("198.{}.{}.{}:{}", 18 + ((i >> 16) & 1), (i >> 8) & 255, i & 255,
                               27015 + i % 10);
    auto entry = model::server::Entry::make(std::move(address), qlm_core::a2s::Engine::Source);
    if (i % 10 == 0) entry.group = i % 20 ? "Clan" : "Friends";
    parts.entries.push_back(std::move(entry));
    if (i % 5 != 0) {
      parts.live[i].apply(qlm_core::a2s::InfoAnswer{make_info(i, rng), 10.0 + rng() % 300}, 1);
    }
    parts.countries.emplace_back(kCountries[i % 8]);
  }
  return parts;
}

model::list::ServerList make_list(const CountingLookup& lookup) {
  Parts parts = make_parts();
  return model::list::ServerList::from_parts(std::move(parts.entries), std::move(parts.live),
                                             std::move(parts.countries), true,
                                             model::list::SortKey::Players, lookup);
}

// Rebuilding remakes the id index, every row, the groups and the view.
void BM_BuildRows(benchmark::State& state) {
  CountingLookup lookup;
  auto list = make_list(lookup);
  for (auto _ : state) {
    list.rebuild(lookup);
    benchmark::DoNotOptimize(list.rows().data());
  }
}

// What the model adds per entry on top of the entries and live states it is given.
void BM_ModelBytesPerRow(benchmark::State& state) {
  CountingLookup lookup;
  double bytes_per_row = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Parts parts = make_parts();
    auto before = mallinfo2().uordblks;
    state.ResumeTiming();
    auto list = model::list::ServerList::from_parts(std::move(parts.entries), std::move(parts.live),
                                                    std::move(parts.countries), true,
                                                    model::list::SortKey::Players, lookup);
    benchmark::DoNotOptimize(list.visible().data());
    state.PauseTiming();
    bytes_per_row = static_cast<double>(mallinfo2().uordblks - before) / kRows;
    state.ResumeTiming();
  }
  state.counters["model_bytes_per_row"] = bytes_per_row;
}

void BM_TotalBytesPerRow(benchmark::State& state) {
  CountingLookup lookup;
  double bytes_per_row = 0;
  for (auto _ : state) {
    auto before = mallinfo2().uordblks;
    auto list = make_list(lookup);
    bytes_per_row = static_cast<double>(mallinfo2().uordblks - before) / kRows;
    benchmark::DoNotOptimize(list.rows().data());
  }
  state.counters["bytes_per_row"] = bytes_per_row;
}

void BM_Refilter(benchmark::State& state) {
  CountingLookup lookup;
  auto list = make_list(lookup);
  model::list::ListFilter filters[2];
  filters[0].text = "dust";
  filters[1].text = "198.19.";
  filters[1].hide_empty = true;
  std::size_t n = 0;
  for (auto _ : state) {
    list.set_filter(filters[n++ % 2]);
    benchmark::DoNotOptimize(list.visible().data());
  }
  state.counters["visible"] = static_cast<double>(list.visible().size());
}

void BM_Resort(benchmark::State& state) {
  CountingLookup lookup;
  auto list = make_list(lookup);
  const model::list::SortKey keys[] = {model::list::SortKey::Name, model::list::SortKey::Ping,
                                       model::list::SortKey::Players, model::list::SortKey::Map};
  std::size_t n = 0;
  for (auto _ : state) {
    // The view is built afresh from the entries, so the order set here leaves the work the
    // same as a refresh under a new order.
    state.PauseTiming();
    list.set_sort(keys[n % 4], (n / 4) % 2);
    state.ResumeTiming();
    ++n;
    list.refresh_view();
    benchmark::DoNotOptimize(list.visible().data());
  }
}

void BM_ApplyBatch(benchmark::State& state) {
  CountingLookup lookup;
  auto list = make_list(lookup);
  std::mt19937 rng(7);
  std::vector<model::list::IdResult> batch;
  for (std::size_t i = 0; i < kBatch; ++i) {
    std::size_t at = rng() % kRows;
    if (i % 10 == 0) {
      batch.emplace_back(list.entries()[at].id, std::string("no response from server"));
    } else {
      batch.emplace_back(list.entries()[at].id,
                         qlm_core::a2s::InfoAnswer{make_info(at, rng), 5.0 + rng() % 200});
    }
  }
  std::uint64_t now = 2;
  lookup.asked = 0;
  for (auto _ : state) list.apply(batch, now++, lookup);
  state.counters["rows_remade_per_batch"] =
      static_cast<double>(lookup.asked) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_BuildRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelBytesPerRow)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_TotalBytesPerRow)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Refilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyBatch)->Unit(benchmark::kMillisecond);

// The application with 100,000 demo rows must stay under 200 MB resident: about 55 MB is the
// program itself and a refresh round of them needs about 20 MB more, which leaves this much
// for each row's entry, live state, country and display row.
constexpr double kTargetBytesPerRow = 1200;

int main(int argc, char** argv) {
  std::printf("sizeof Entry %zu, Live %zu, Row %zu, ServerInfo %zu bytes\n",
              sizeof(model::server::Entry), sizeof(model::server::Live), sizeof(model::list::Row),
              sizeof(qlm_core::a2s::ServerInfo));
  {
    // Large vectors are mapped on their own (hblkhd), the rest is in the arenas (uordblks).
    auto in_use = [] {
      const auto info = mallinfo2();
      return static_cast<double>(info.uordblks + info.hblkhd);
    };
    CountingLookup lookup;
    const double before = in_use();
    auto list = make_list(lookup);
    const double per_row = (in_use() - before) / kRows;
    std::printf("heap bytes per row   %8.0f      (target < %.0f)\n", per_row, kTargetBytesPerRow);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
