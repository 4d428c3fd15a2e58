// One query round of the favourites over a farm of fake servers on 127.0.0.1, at the
// default limits: prints answered servers per second, the ratio to the limit
// min(concurrency, perIpLimit x hosts) / (round trips x latency), how far each recorded ping
// lies above the exchange as its server saw it (first request in to last reply out), and how
// long applying one batch of 1,000 answers takes on the UI thread. The suite also compares
// the ping of a query on an idle loopback server with a plain blocking client's.
//   bench_query_round [--servers N] [--latency MS] [--concurrency C] [--per-ip P]
//                     [--distinct-hosts]
//   bench_query_round --suite   (2000 servers on their own addresses, three settings, each
//                                ratio beside its target)
#include <fmt/format.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/a2s/query.h"
#include "core/runtime/runtime.h"
#include "fakes/a2s_farm.h"
#include "fakes/a2s_server.h"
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

// Sleeps until the next event rather than on a fixed tick: a round's last batch and its end
// arrive as posted events, and a tick would be added to the round's time.
template <typename F>
void pump_until(F done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

struct RoundFigures {
  std::size_t servers = 0;
  std::size_t answered = 0;
  double seconds = 0;
  std::size_t batches = 0;
  double limit = 0;  // servers per second
  double apply_ms = 0;
  double read_ms = 0;  // reading servers.json, before the round
  // Each recorded ping minus its server's exchange (last reply out - first request in), ms.
  std::vector<double> ping_excess;
  double rate() const { return seconds > 0 ? static_cast<double>(answered) / seconds : 0; }
  double ratio() const { return limit > 0 ? rate() / limit : 0; }
};

// One favourites round over a fresh farm, timed from its start to its end.
RoundFigures run_round(const fakes::A2sFarmOptions& options,
                       const persist::settings::Settings& settings) {
  RoundFigures out;
  fakes::A2sFarm farm(options);
  fakes::TempFolder dir;
  dir.write("servers.json", servers_json(farm.addresses()));
  state::settings::init(dir.path());
  if (!state::settings::save(settings)) return out;
  out.servers = farm.addresses().size();

  qlm_core::runtime::Runtime runtime;
  state::servers::Env env;
  env.runtime = &runtime;
  env.log_rounds = false;

  auto lookup = std::make_shared<const model::list::CountryLookup>();
  env.lookup = lookup;

  // As the program does it: the file is read first (on the blocking pool there), then the
  // list is put in place on the UI thread, which starts the round. The reading is timed on
  // its own, so the rate is the round's.
  const auto read_start = Clock::now();
  auto prepared = state::servers::prepare_favorites(dir.path(), 0, *lookup);
  out.read_ms = std::chrono::duration<double, std::milli>(Clock::now() - read_start).count();
  auto list = state::servers::ServerListState::favorites_pending(env);
  QObject::connect(list.get(), &ui::Entity::changed, [&] { ++out.batches; });
  const auto start = Clock::now();
  list->install(std::move(prepared));
  pump_until([&] { return !list->running(); });
  out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (const auto& live : list->list().live()) out.answered += live.answered();
  std::unordered_map<std::string, std::size_t> server_of;
  for (std::size_t i = 0; i < farm.addresses().size(); ++i) server_of[farm.addresses()[i]] = i;
  for (std::size_t i = 0; i < list->list().entries().size(); ++i) {
    const auto* answered = std::get_if<model::server::Answered>(&list->list().live()[i].status);
    const auto at = server_of.find(list->list().entries()[i].address);
    if (!answered || at == server_of.end()) continue;
    const auto timings = farm.servers()[at->second]->reply_timings();
    if (timings.empty()) continue;
    const std::chrono::duration<double, std::milli> exchange =
        timings.back().replied - timings.front().arrived;
    out.ping_excess.push_back(answered->ping_ms - exchange.count());
  }

  const std::size_t in_flight =
      options.distinct_hosts ? settings.concurrency
                             : std::min<std::size_t>(settings.concurrency, settings.perIpLimit);
  const int round_trips = options.challenge ? 2 : 1;
  const double latency_s = std::chrono::duration<double>(options.latency).count();
  if (latency_s > 0) out.limit = static_cast<double>(in_flight) / (round_trips * latency_s);

  // One batch of 1,000 answers applied to the list, as the round task hands it over.
  std::vector<services::query::Answer> batch;
  for (std::size_t i = 0; i < std::min<std::size_t>(1000, list->list().entries().size()); ++i) {
    qlm_core::a2s::ServerInfo info;
    info.name = fmt::format("Bench server {}", i);
    info.map = "de_dust2";
    info.players = static_cast<std::uint8_t>(i % 32);
    info.max_players = 32;
    batch.push_back({list->list().entries()[i].id, qlm_core::a2s::InfoAnswer{info, 10.0 + i % 50}});
  }
  const auto apply_start = Clock::now();
  list->apply_answers(std::move(batch));
  out.apply_ms = std::chrono::duration<double, std::milli>(Clock::now() - apply_start).count();
  list.reset();
  ui::Global<state::settings::SettingsGlobal>::reset();
  return out;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

// A blocking client's exchange with a challenge, timed around its own system calls.
double raw_exchange_ms(int fd) {
  std::uint8_t reply[1400];
  const auto start = Clock::now();
  auto request = qlm_core::a2s::info_request(std::nullopt);
  if (::send(fd, request.data(), request.size(), 0) < 0) return -1;
  ssize_t n = ::recv(fd, reply, sizeof reply, 0);
  if (n >= 9 && reply[4] == 'A') {
    std::uint32_t challenge = 0;
    for (int i = 3; i >= 0; --i) challenge = (challenge << 8) | reply[5 + i];
    request = qlm_core::a2s::info_request(challenge);
    if (::send(fd, request.data(), request.size(), 0) < 0) return -1;
    n = ::recv(fd, reply, sizeof reply, 0);
  }
  if (n <= 0) return -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The ping of a query on an idle loopback server, as a2squery runs it, beside a plain
// blocking client's exchange with the same server, turn about.
bool run_idle_ping() {
  constexpr int kRounds = 300;
  fakes::A2sServer server;
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  const auto target = server.endpoint();
  if (fd < 0 || ::connect(fd, target.data(), static_cast<socklen_t>(target.size())) != 0) {
    std::printf("idle ping: no client socket\n");
    return false;
  }
  timeval wait{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  qlm_core::runtime::Runtime runtime;
  std::vector<double> raw;
  std::vector<double> ours;
  for (int i = 0; i < kRounds; ++i) {
    const double r = raw_exchange_ms(fd);
    if (r >= 0) raw.push_back(r);
    auto answer =
        asio::co_spawn(runtime.executor(),
                       qlm_core::a2s::query_info(server.address(), qlm_core::a2s::Engine::Source,
                                                 std::chrono::seconds(2), 1),
                       asio::use_future)
            .get();
    if (answer) ours.push_back(answer->ping_ms);
  }
  ::close(fd);
  const double p50 = percentile(ours, 0.5) - percentile(raw, 0.5);
  const double p90 = percentile(ours, 0.9) - percentile(raw, 0.9);
  const bool ok = raw.size() == kRounds && ours.size() == kRounds && std::abs(p50) <= 0.3 &&
                  std::abs(p90) <= 0.3;
  std::printf(
      "idle loopback server, %d exchanges each with a challenge: plain client p50 %.3f p90 %.3f "
      "ms, query p50 %.3f p90 %.3f ms; query minus plain p50 %+.3f p90 %+.3f ms (target within "
      "0.3) %s\n",
      kRounds, percentile(raw, 0.5), percentile(raw, 0.9), percentile(ours, 0.5),
      percentile(ours, 0.9), p50, p90, ok ? "met" : "MISSED");
  return ok;
}

// The three settings the round is held to: 2000 servers, each on its own loopback address,
// delaying every reply.
int run_suite() {
  struct Case {
    std::uint32_t concurrency;
    int latency_ms;
    double target;
  };
  const Case cases[] = {{64, 100, 0.97}, {256, 100, 0.9}, {64, 20, 0.9}};
  bool met = true;
  std::printf("favourites round, 2000 servers on distinct loopback addresses\n");
  for (const auto& c : cases) {
    fakes::A2sFarmOptions options;
    options.servers = 2000;
    options.latency = std::chrono::milliseconds(c.latency_ms);
    options.distinct_hosts = true;
    options.threads = 4;
    options.realtime = true;
    persist::settings::Settings settings;
    settings.autoRefresh = false;
    settings.concurrency = c.concurrency;
    const auto f = run_round(options, settings);
    const bool ok = f.answered == f.servers && f.ratio() >= c.target;
    met = met && ok;
    std::printf(
        "C %3u, D %3d ms: answered %zu/%zu in %.2f s, %.0f servers/s of %.0f: ratio %.3f "
        "(target >= %.2f) %s; file read before it %.0f ms\n",
        c.concurrency, c.latency_ms, f.answered, f.servers, f.seconds, f.rate(), f.limit, f.ratio(),
        c.target, ok ? "met" : "MISSED", f.read_ms);
    // The pings are held to their exchanges where replies come quickest after each other.
    const auto& e = f.ping_excess;
    const double p99 = percentile(e, 0.99);
    const double max = e.empty() ? 0 : *std::max_element(e.begin(), e.end());
    const double min = e.empty() ? 0 : *std::min_element(e.begin(), e.end());
    const bool held = c.latency_ms == 20;
    const bool ping_ok = e.size() == f.answered && min >= 0 && p99 <= 0.5 && max <= 1.0;
    if (held) met = met && ping_ok;
    std::printf("  ping above the exchange, %zu pings: min %.3f p50 %.3f p99 %.3f max %.3f ms%s\n",
                e.size(), min, percentile(e, 0.5), p99, max,
                !held     ? ""
                : ping_ok ? " (targets: none below, p99 <= 0.5, max <= 1.0) met"
                          : " (targets: none below, p99 <= 0.5, max <= 1.0) MISSED");
  }
  met = run_idle_ping() && met;
  return met ? 0 : 1;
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
    } else if (arg == "--distinct-hosts") {
      options.distinct_hosts = true;
    } else if (arg == "--suite") {
      return run_suite();
    } else {
      std::fprintf(stderr,
                   "usage: %s [--servers N] [--latency MS] [--concurrency C] [--per-ip P] "
                   "[--distinct-hosts] | --suite\n",
                   argv[0]);
      return 2;
    }
  }
  if (options.servers == 0 || settings.concurrency == 0 || settings.perIpLimit == 0) {
    std::fprintf(stderr, "servers and limits must be above zero\n");
    return 2;
  }

  const auto f = run_round(options, settings);
  std::printf("servers %zu on %s, concurrency %u, per IP %u, latency %lld ms\n", f.servers,
              options.distinct_hosts ? "one address each" : "one host", settings.concurrency,
              settings.perIpLimit, static_cast<long long>(options.latency.count()));
  std::printf("servers.json read in %.1f ms before the round\n", f.read_ms);
  std::printf("answered %zu in %.3f s, %zu notifications\n", f.answered, f.seconds, f.batches);
  std::printf("answered servers/s: %.1f\n", f.rate());
  if (f.limit > 0) {
    std::printf("limit (in flight)/(round trips x latency): %.1f servers/s, ratio %.3f\n", f.limit,
                f.ratio());
  }
  std::printf("one batch of 1000 answers over %zu rows: %.3f ms on the UI thread\n", f.answered,
              f.apply_ms);
  return f.answered == f.servers && f.servers > 0 ? 0 : 1;
}
