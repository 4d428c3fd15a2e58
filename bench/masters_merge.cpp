// Eight masters of 16,384 addresses each, listed page by page, merged into the Masters list
// while a probe on the UI thread measures the longest time between two of its ticks: no
// frame of the UI thread may take longer than 16 ms.
#include <fmt/format.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/runtime/runtime.h"
#include "fakes/temp_folder.h"
#include "sources/masters/masters_source.h"
#include "state/browser/list_fetch.h"
#include "state/servers/server_list_state.h"
#include "state/settings/settings.h"
#include "ui/global.h"

namespace {

constexpr std::size_t kMasters = 8;
constexpr std::size_t kPerMaster = 16384;
constexpr std::size_t kPage = 340;
constexpr double kTargetMs = 16.0;

// The list's rows are not queried here: only the merge and the hand-over are measured.
class BenchSource : public sources::masters::MastersSource {
 public:
  using MastersSource::MastersSource;
  bool ping_after_fetch() const override { return false; }
};

sources::masters::MasterServer server(std::size_t master, std::size_t i) {
  // Every eighth address is also listed by the next master, so the merge joins origins too.
  const std::size_t n =
      i % 8 == 7 ? ((master + 1) % kMasters) * kPerMaster + i - 1 : master * kPerMaster + i;
  sources::masters::MasterServer s;
  s.address = fmt::format("127.{}.{}.{}:27015", n / 65536 % 256, n / 256 % 256, n % 256);
  s.name = fmt::format("Master {} server {}", master, i);
  s.map = "de_dust2";
  s.players = static_cast<std::uint32_t>(i % 32);
  s.max_players = 32;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  fakes::TempFolder dir;
  state::settings::init(dir.path());
  qlm_core::runtime::Runtime runtime;
  state::servers::Env env;
  env.runtime = &runtime;
  env.log_rounds = false;

  auto book = std::make_shared<sources::masters::Book>();
  {
    std::vector<sources::masters::MasterSpec> specs;
    for (std::size_t m = 0; m < kMasters; ++m) {
      sources::masters::MasterSpec spec;
      spec.id = std::make_shared<const std::string>(fmt::format("m{}", m));
      spec.label = std::make_shared<const std::string>(fmt::format("Master {}", m));
      spec.udp = {fmt::format("m{}.invalid:27010", m)};
      specs.push_back(std::move(spec));
    }
    std::lock_guard lock(book->mutex);
    book->set_specs(std::move(specs));
  }
  // Each master's list arrives in pages of 340, as a UDP master hands it out.
  sources::masters::FetchMaster fetch =
      [](const sources::masters::MasterSpec& spec,
         sources::masters::ProgressFn progress) -> asio::awaitable<sources::masters::FetchResult> {
    const std::size_t master = static_cast<std::size_t>((*spec.id)[1] - '0');
    std::vector<sources::masters::MasterServer> all;
    all.reserve(kPerMaster);
    for (std::size_t i = 0; i < kPerMaster; ++i) {
      all.push_back(server(master, i));
      if ((i + 1) % kPage == 0) progress(all);
    }
    co_return sources::masters::FetchedList{std::move(all), sources::masters::Via::Udp, {}};
  };
  auto source = std::make_shared<BenchSource>(book, fetch);
  auto list =
      state::servers::ServerListState::remote(persist::layout::SourceTab::Masters, source, env, "");

  QElapsedTimer since_tick;
  double longest = 0;
  std::size_t ticks = 0;
  QTimer probe;
  probe.setInterval(1);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (ticks++ > 0) longest = std::max(longest, since_tick.nsecsElapsed() / 1e6);
    since_tick.restart();
  });
  probe.start();
  since_tick.start();

  const auto start = std::chrono::steady_clock::now();
  state::browser::ListFetch::of(*list).fetch(false);
  while (list->fetching() || !list->loaded()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QThread::usleep(200);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  probe.stop();

  const std::size_t rows = list->list().entries().size();
  std::printf("masters %zu x %zu addresses, pages of %zu: %zu rows in %.3f s\n", kMasters,
              kPerMaster, kPage, rows, seconds);
  std::printf("longest UI frame while merging: %.2f ms (target at most %.0f ms) %s\n", longest,
              kTargetMs, longest <= kTargetMs ? "ok" : "OVER");
  ui::Global<state::settings::SettingsGlobal>::reset();
  return rows == kMasters * kPerMaster * 7 / 8 ? 0 : 1;
}
