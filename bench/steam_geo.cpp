// Costs of the Steam list and country lookups: reading a full 10,000-server Web API answer,
// looking up countries in the shipped database, and the region of a country code.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/geoip/geoip.h"
#include "core/region/region.h"
#include "core/steam/servers.h"

namespace {

void BM_ParseFullSteamAnswer(benchmark::State& state) {
  std::string body = R"({"response":{"servers":[)";
  for (int i = 0; i < 10000; ++i) {
    body += fmt::format(
        R"({}{{"addr":"192.0.2.{}:{}","gameport":{},"steamid":"9000000000000{:04}",)"
        R"("name":"Server number {} | community","appid":730,"gamedir":"csgo",)"
        R"("version":"1.38.8.1","product":"csgo","region":3,"players":{},"max_players":32,)"
        R"("bots":0,"map":"de_dust2","secure":true,"dedicated":true,"os":"l",)"
        R"("gametype":"empty,secure,valve_ds"}})",
        i ? "," : "", i % 256, 27015 + i / 256, 27015 + i / 256, i, i, i % 33);
  }
  body += "]}}";
  for (auto _ : state) {
    auto servers = qlm_core::steam::parse_servers(body, 10000);
    benchmark::DoNotOptimize(servers);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_ParseFullSteamAnswer)->Unit(benchmark::kMillisecond);

void BM_CountryLookup(benchmark::State& state) {
  auto db = qlm_core::geoip::GeoIp::open_file(
      qlm_core::geoip::database_path(std::filesystem::path(TARVIK_SOURCE_DIR) / "assets"));
  if (!db) {
    state.SkipWithError(db.error().text().c_str());
    return;
  }
  std::uint32_t address = 0x01000000;
  for (auto _ : state) {
    // Walk the unicast space in large strides so lookups touch different subtrees.
    address = 0x01000000 + (address * 2654435761u) % 0xDE000000u;
    benchmark::DoNotOptimize((*db)->country(asio::ip::address_v4(address)));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CountryLookup);

void BM_RegionOfCountry(benchmark::State& state) {
  const char* codes[] = {"us", "DE", " br ", "zz", "jp", "za"};
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(qlm_core::region::Region::of_location(codes[i++ % 6]));
  }
}
BENCHMARK(BM_RegionOfCountry);

}  // namespace

BENCHMARK_MAIN();
