// Query throughput against a farm of fake servers: N servers, C queries in flight, an added
// latency per reply. Prints answered servers per second and the ratio to the ideal
// C / (round trips x latency).
//   bench_query_throughput [--servers N] [--concurrency C] [--latency MS] [--no-challenge]
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string_view>
#include <vector>

#include "core/a2s/query.h"
#include "core/runtime/runtime.h"
#include "fakes/a2s_farm.h"

namespace {

// A fixed number of coroutines draw server indexes from one shared counter until the address list
// runs out. Each awaits its query before drawing again, so the worker count caps the queries in
// flight. Results go into shared atomic totals, which main reads for the rate and the mean ping
// once it has waited on every worker. The workers hold plain pointers to the address list and the
// totals, so both must outlive them.
struct Totals {
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> answered{0};
  std::atomic<std::size_t> failed{0};
  std::atomic<double> ping_sum{0};
};

asio::awaitable<int> worker(const std::vector<std::string>* addresses, Totals* totals) {
  for (;;) {
    // The atomic step gives each index to one worker. Every worker also draws one index past the
    // end before it stops, so 500 servers and 64 workers leave the counter at 564.
    const std::size_t i = totals->next.fetch_add(1);
    if (i >= addresses->size()) co_return 0;
    auto op = qlm_core::a2s::query_info((*addresses)[i], qlm_core::a2s::Engine::Source,
                                        std::chrono::seconds(5), 1);
    auto r = co_await std::move(op);
    if (r) {
      totals->answered.fetch_add(1);
      double sum = totals->ping_sum.load();
      // A failed exchange loads the current total into sum, so the retry adds this ping to the
      // fresh value and no other worker's addition is lost.
      while (!totals->ping_sum.compare_exchange_weak(sum, sum + r->ping_ms)) {
      }
    } else {
      totals->failed.fetch_add(1);
    }
  }
}

unsigned long arg_value(int& i, int argc, char** argv) {
  if (i + 1 >= argc) {
    std::fprintf(stderr, "missing value for %s\n", argv[i]);
    std::exit(2);
  }
  // Advancing i through the reference makes the caller's loop skip the value. Text without digits
  // gives 0, which main rejects for servers and concurrency but accepts as a latency.
  return std::strtoul(argv[++i], nullptr, 10);
}

}  // namespace

int main(int argc, char** argv) {
  fakes::A2sFarmOptions options;
  options.servers = 500;
  options.latency = std::chrono::milliseconds(20);
  std::size_t concurrency = 64;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--servers")
      options.servers = arg_value(i, argc, argv);
    else if (arg == "--concurrency")
      concurrency = arg_value(i, argc, argv);
    else if (arg == "--latency")
      options.latency = std::chrono::milliseconds(arg_value(i, argc, argv));
    else if (arg == "--no-challenge")
      options.challenge = false;
    else {
      std::fprintf(stderr,
                   "usage: %s [--servers N] [--concurrency C] [--latency MS] [--no-challenge]\n",
                   argv[0]);
      return 2;
    }
  }
  if (concurrency == 0 || options.servers == 0) {
    std::fprintf(stderr, "servers and concurrency must be above zero\n");
    return 2;
  }

  fakes::A2sFarm farm(options);
  qlm_core::runtime::Runtime runtime;
  Totals totals;
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::future<int>> workers;
  for (std::size_t w = 0; w < concurrency; ++w) {
    workers.push_back(
        asio::co_spawn(runtime.executor(), worker(&farm.addresses(), &totals), asio::use_future));
  }
  // Blocks until every worker has returned, so the time covers the slowest query and the totals
  // are final; get also rethrows a worker's exception.
  for (auto& f : workers) f.get();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  const double rate = static_cast<double>(totals.answered.load()) / seconds;
  const int round_trips = options.challenge ? 2 : 1;
  const double latency_s = std::chrono::duration<double>(options.latency).count();
  std::printf("servers %zu, concurrency %zu, added latency %lld ms, round trips %d\n",
              farm.addresses().size(), concurrency, static_cast<long long>(options.latency.count()),
              round_trips);
  std::printf("answered %zu, failed %zu in %.3f s\n", totals.answered.load(), totals.failed.load(),
              seconds);
  std::printf("answered servers/s: %.1f\n", rate);
  if (totals.answered.load() > 0) {
    std::printf("mean ping: %.2f ms\n",
                totals.ping_sum.load() / static_cast<double>(totals.answered.load()));
  }
  if (latency_s > 0) {
    // With the defaults this is 64 / (2 x 0.02 s) = 1600 servers/s. Failed queries take up time
    // but do not count as answered, so they lower the ratio.
    const double limit = static_cast<double>(concurrency) / (round_trips * latency_s);
    std::printf("limit C/(round trips x latency): %.1f servers/s, ratio %.3f\n", limit,
                rate / limit);
  }
  std::printf("peak exchanges in flight on one server: %zu\n", farm.max_in_flight());
  return totals.failed.load() == 0 ? 0 : 1;
}
