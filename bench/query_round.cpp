// One query round of the favourites over a farm of fake servers on 127.0.0.1, at the
// default limits: prints answered servers per second, the ratio to the limit
// min(concurrency, perIpLimit x hosts) / (round trips x latency), and how long applying one
// batch of 1,000 answers takes on the UI thread.
//   bench_query_round [--servers N] [--latency MS] [--concurrency C] [--per-ip P]
#include <fmt/format.h>
#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/runtime.h"
#include "fakes/a2s_farm.h"
#include "fakes/temp_folder.h"
#include "state/servers/server_list_state.h"
#include "state/settings/settings.h"
#include "ui/global.h"

namespace {

using Clock = std::chrono::steady_clock;

unsigned long arg_value(int& i, int argc, char** argv) {
  if (i + 1 >= argc) {
    std::fprintf(stderr, "missing value for %s\n", argv[i]);
    std::exit(2);
  }
  return std::strtoul(argv[++i], nullptr, 10);
}

std::string servers_json(const std::vector<std::string>& addresses) {
  std::string text = "{\"version\": 2, \"servers\": [";
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    text += fmt::format("{}{{\"address\": \"{}\", \"engine\": \"source\"}}", i ? "," : "",
                        addresses[i]);
  }
  return text + "]}";
}

template <typename F>
void pump_until(F done) {
  while (!done()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QThread::msleep(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  fakes::A2sFarmOptions options;
  options.servers = 10000;
  options.latency = std::chrono::milliseconds(5);
  persist::settings::Settings settings;
  settings.autoRefresh = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--servers") {
      options.servers = arg_value(i, argc, argv);
    } else if (arg == "--latency") {
      options.latency = std::chrono::milliseconds(arg_value(i, argc, argv));
    } else if (arg == "--concurrency") {
      settings.concurrency = static_cast<std::uint32_t>(arg_value(i, argc, argv));
    } else if (arg == "--per-ip") {
      settings.perIpLimit = static_cast<std::uint32_t>(arg_value(i, argc, argv));
    } else {
      std::fprintf(stderr,
                   "usage: %s [--servers N] [--latency MS] [--concurrency C] [--per-ip P]\n",
                   argv[0]);
      return 2;
    }
  }
  if (options.servers == 0 || settings.concurrency == 0 || settings.perIpLimit == 0) {
    std::fprintf(stderr, "servers and limits must be above zero\n");
    return 2;
  }

  fakes::A2sFarm farm(options);
  fakes::TempFolder dir;
  dir.write("servers.json", servers_json(farm.addresses()));
  state::settings::init(dir.path());
  if (!state::settings::save(settings)) return 1;

  qlm_core::runtime::Runtime runtime;
  state::servers::Env env;
  env.runtime = &runtime;
  env.log_rounds = false;

  const auto start = Clock::now();
  std::size_t batches = 0;
  auto list = state::servers::ServerListState::favorites(env, dir.path(), 0);
  QObject::connect(list.get(), &ui::Entity::changed, [&] { ++batches; });
  pump_until([&] { return !list->running(); });
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

  std::size_t answered = 0;
  for (const auto& live : list->list().live) answered += live.answered();
  const double rate = static_cast<double>(answered) / seconds;
  const std::size_t in_flight = std::min<std::size_t>(settings.concurrency, settings.perIpLimit);
  const int round_trips = options.challenge ? 2 : 1;
  const double latency_s = std::chrono::duration<double>(options.latency).count();
  std::printf("servers %zu on one host, concurrency %u, per IP %u, latency %lld ms\n",
              farm.addresses().size(), settings.concurrency, settings.perIpLimit,
              static_cast<long long>(options.latency.count()));
  std::printf("answered %zu in %.3f s, %zu notifications\n", answered, seconds, batches);
  std::printf("answered servers/s: %.1f\n", rate);
  if (latency_s > 0) {
    const double limit = static_cast<double>(in_flight) / (round_trips * latency_s);
    std::printf("limit %zu/(round trips x latency): %.1f servers/s, ratio %.3f\n", in_flight, limit,
                rate / limit);
  }

  // One batch of 1,000 answers applied to the list, as the round task hands it over.
  std::vector<services::query::Answer> batch;
  for (std::size_t i = 0; i < std::min<std::size_t>(1000, list->list().entries.size()); ++i) {
    qlm_core::a2s::ServerInfo info;
    info.name = fmt::format("Bench server {}", i);
    info.map = "de_dust2";
    info.players = static_cast<std::uint8_t>(i % 32);
    info.max_players = 32;
    batch.push_back({list->list().entries[i].id, std::make_pair(info, 10.0 + i % 50)});
  }
  const auto apply_start = Clock::now();
  list->apply_answers(std::move(batch));
  const double apply_ms =
      std::chrono::duration<double, std::milli>(Clock::now() - apply_start).count();
  std::printf("one batch of 1000 answers over %zu rows: %.3f ms on the UI thread\n",
              list->list().entries.size(), apply_ms);
  ui::Global<state::settings::SettingsGlobal>::reset();
  return answered == farm.addresses().size() ? 0 : 1;
}
