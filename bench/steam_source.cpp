// Cost of handing a full 10,000-server Steam answer to the Internet list: every server
// turned into an entry and sent in chunks of 500 on the fetch's channel.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/runtime/channel.h"
#include "sources/steam/steam_source.h"

namespace {

void BM_DeliverFullSteamAnswer(benchmark::State& state) {
  std::vector<qlm_core::steam::SteamServer> servers(10000);
  for (std::size_t i = 0; i < servers.size(); ++i) {
    auto& s = servers[i];
    s.addr = fmt::format("192.0.2.{}:{}", i % 256, 27015 + i / 256);
    s.name = fmt::format("  Server number {} | community  ", i);
    s.map = "de_dust2";
    s.appid = 730;
    s.players = static_cast<std::uint32_t>(i % 33);
    s.max_players = 32;
    s.secure = true;
  }
  for (auto _ : state) {
    auto [tx, rx] = qlm_core::runtime::make_channel<sources::SourceEvent>();
    benchmark::DoNotOptimize(sources::steam::send_servers(servers, tx));
    benchmark::DoNotOptimize(rx.drain());
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_DeliverFullSteamAnswer)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
