// Master list costs: decoding and merging the pages of a full master list, reading a full
// HTTP master list, and one whole UDP exchange with a fake master on loopback.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "core/master/http_list.h"
#include "core/master/protocol.h"
#include "core/master/udp.h"
#include "core/runtime/runtime.h"
#include "fakes/udp_master.h"

namespace {

using fakes::UdpMaster;

// Cuts the list into pages of 340 and marks only the last as final: 1,000 addresses would give
// pages of 340, 340 and 320.
std::vector<fakes::Bytes> full_list_pages() {
  auto servers = UdpMaster::addresses(qlm_core::master::kMaxServers);
  std::vector<fakes::Bytes> pages;
  for (std::size_t at = 0; at < servers.size(); at += 340) {
    const std::size_t n = std::min<std::size_t>(340, servers.size() - at);
    pages.push_back(UdpMaster::page(std::span(servers).subspan(at, n), at + n == servers.size()));
  }
  return pages;
}

void BM_DecodeAndMergeFullList(benchmark::State& state) {
  const auto pages = full_list_pages();
  for (auto _ : state) {
    // Both start empty in each round; if kept, the second round would find every address already
    // seen and add nothing.
    std::unordered_set<qlm_core::master::Endpoint> seen;
    std::vector<qlm_core::master::Endpoint> list;
    for (const auto& p : pages) {
      auto page = qlm_core::master::protocol::decode_list(p);
      qlm_core::master::add_entries(page->addresses, seen, list);
    }
    benchmark::DoNotOptimize(list.data());
  }
  // Counts addresses, not pages, so the rate reads as servers per second.
  state.SetItemsProcessed(state.iterations() * qlm_core::master::kMaxServers);
}
BENCHMARK(BM_DecodeAndMergeFullList);

// The body is built once before the loop, so only the parsing is timed.
void BM_ParseHttpList(benchmark::State& state) {
  std::string body = "[";
  for (std::size_t i = 0; i < qlm_core::master::kMaxServers; ++i) {
    body += fmt::format(
        R"({}{{"address":"127.0.{}.{}:27015","name":"Server {}","map":"de_dust2","players":{},)"
        R"("max_players":32,"tags":["a","b"]}})",
        i ? "," : "", i / 256, i % 256, i, i % 33);
  }
  body += "]";
  for (auto _ : state) {
    auto list = qlm_core::master::parse_http_list(body);
    benchmark::DoNotOptimize(list.ok());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(BM_ParseHttpList)->Unit(benchmark::kMillisecond);

void BM_QueryUdpFullList(benchmark::State& state) {
  qlm_core::runtime::Runtime rt;
  UdpMaster master;
  // Serves more addresses than the query may return, so each round has to end at the cap, as
  // checked below.
  master.serve(UdpMaster::addresses(20000), 340);
  qlm_core::master::UdpTimings timings{std::chrono::seconds(1), std::chrono::milliseconds(0)};
  for (auto _ : state) {
    // The operation is moved into co_spawn and can run only once, so every round makes a new one.
    auto op = qlm_core::master::query_udp(master.address(), 255, "", std::chrono::seconds(5),
                                          std::chrono::seconds(60), {}, timings);
    auto r = asio::co_spawn(rt.executor(), std::move(op), asio::use_future).get();
    if (!r.ok() || r->servers.size() != qlm_core::master::kMaxServers) {
      state.SkipWithError("the query did not reach the cap");
      // SkipWithError only marks the run as failed; the loop has to be left by hand.
      break;
    }
  }
}
BENCHMARK(BM_QueryUdpFullList)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
