// Log datagrams parsed and queued per second: the per-datagram step alone, and the whole
// listener on one io thread fed over loopback. "lost" counts datagrams sent below the rate
// limit that never became records.
#include <benchmark/benchmark.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <thread>

#include "core/logs/handler.h"
#include "core/logs/listener.h"
#include "core/runtime/runtime.h"
#include "fakes/log_sender.h"

using namespace qlm_core;
using namespace qlm_core::logs::listener;
using namespace std::chrono_literals;

namespace {

// Chat, a kill with positions, a cvar and a connect are sent in turn, so no single line shape
// decides the figure.
const char* kLines[] = {
    "L 03/14/2024 - 21:05:09: \"Bob<2><STEAM_0:1:42><CT>\" say \"rush b, no stopping\"",
    "L 03/14/2024 - 21:05:10: \"Bob<2><STEAM_0:1:42><CT>\" [10 20 30] killed "
    "\"Eve<3><BOT><TERRORIST>\" [1 2 3] with \"ak47\" (headshot)",
    "L 03/14/2024 - 21:05:11: Server cvar \"mp_timelimit\" = \"30\"",
    "L 03/14/2024 - 21:05:12: \"Ann<4><STEAM_0:0:7><>\" connected, address \"192.0.2.7:27005\"",
};

// Calls the handler directly with the endpoint the filter lists, so no socket or second thread is
// involved.
void BM_HandleDatagram(benchmark::State& state) {
  const asio::ip::udp::endpoint server(asio::ip::make_address("127.0.0.2"), 27015);
  auto filter = std::make_shared<Filter>();
  filter->set_servers({{server, "server"}});
  auto shared = std::make_shared<Shared>(filter, 10000);
  DatagramHandler handler(shared, 1'000'000'000, 1'000'000'000, MonoClock::now());
  std::vector<std::string> datagrams;
  for (const char* line : kLines) datagrams.push_back(fakes::LogSender::plain(line));
  std::size_t i = 0;
  for (auto _ : state) {
    handler.handle_datagram(datagrams[i++ % datagrams.size()], server, MonoClock::now());
    // i is already raised here, so the queue is emptied after every 1,000 datagrams, well before
    // its 10,000 places fill. The draining is part of the measured time.
    if (i % 1000 == 0) benchmark::DoNotOptimize(shared->try_batch(1000));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(i));
  state.counters["dropped"] = static_cast<double>(shared->stats().dropped);
}
BENCHMARK(BM_HandleDatagram);

// Each round sends a chunk from this thread, then drains the queue until the listener's received
// count catches up with everything sent so far.
void BM_LoopbackListener(benchmark::State& state) {
  runtime::Runtime rt(1, 1);
  fakes::LogSender sender;
  auto filter = std::make_shared<Filter>();
  filter->set_servers({{sender.local(), "server"}});
  ListenerConfig config;
  config.bind = asio::ip::make_address("127.0.0.1");
  config.keepalive = std::nullopt;
  config.queue = 100000;
  // Rate and burst are set high so that one sender at full speed stays under the limit; the
  // rate_limited counter shows whether it did.
  config.rate = 1'000'000;
  config.burst = 1'000'000;
  // get() blocks this thread until the start has finished on the runtime's executor.
  auto started =
      asio::co_spawn(rt.executor(), LogListener::start(config, filter), asio::use_future).get();
  if (!started) {
    state.SkipWithError(started.error().text().c_str());
    return;
  }
  auto listener = *started;
  // The config names no port, so the target is the address the listener reports.
  const auto to = listener->local_addr();
  std::vector<std::string> datagrams;
  for (const char* line : kLines) datagrams.push_back(fakes::LogSender::plain(line));
  const std::size_t chunk = static_cast<std::size_t>(state.range(0));
  // Runs on across rounds, because the listener's received count does too.
  std::uint64_t sent = 0;
  for (auto _ : state) {
    // Chunks small enough for the socket buffer, so only the listener's speed shows.
    for (std::size_t i = 0; i < chunk; ++i) {
      if (sender.send_raw(datagrams[i % datagrams.size()], to)) ++sent;
    }
    // A lost datagram would leave received below sent for good, so the wait has an end.
    const auto deadline = std::chrono::steady_clock::now() + 1s;
    while (listener->stats().received < sent && std::chrono::steady_clock::now() < deadline) {
      listener->try_batch(100000);
    }
    // Takes what was queued after the last pass of the loop above, so it does not pile up over the
    // rounds.
    listener->try_batch(100000);
  }
  auto stats = listener->stats();
  state.SetItemsProcessed(static_cast<std::int64_t>(stats.lines));
  // Each datagram carries one line, so the difference is the number that never became a record.
  state.counters["lost"] = static_cast<double>(sent - stats.lines);
  state.counters["rate_limited"] = static_cast<double>(stats.rate_limited);
  // Waits for the shutdown while the runtime still exists; rt is destroyed when the function
  // returns.
  asio::co_spawn(rt.executor(), listener->shutdown(), asio::use_future).get();
}
// The listener works on another thread, so the rate is taken from wall-clock time and not from
// this thread's CPU time.
BENCHMARK(BM_LoopbackListener)->Arg(64)->Arg(256)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
