// A pasted text of 10,000 lines (addresses, Steam connect links and console connect
// commands) planned and added to the favourites: prints the time of the plan, of the add
// (which writes servers.json) and the number of writes, beside their targets; the thread's
// CPU time is shown too, since a busy machine's disk and scheduler stretch the wall clock.
//   bench_batch_add [--lines N]
#include <fmt/format.h>
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/runtime/runtime.h"
#include "dialogs/batch_add/plan.h"
#include "fakes/temp_folder.h"
#include "services/query/querier.h"
#include "state/servers/server_list_state.h"
#include "state/settings/settings.h"
#include "support/instant_querier.h"

namespace {

using Clock = std::chrono::steady_clock;

// Every query fails at once: the benchmark never reaches a socket.
using Silent = test_support::SilentQuerier;

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Files renamed into place as servers.json since the watch began.
int count_writes(int fd) {
  alignas(inotify_event) char buffer[64 * 1024];
  int writes = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return writes;
    for (char* p = buffer; p < buffer + n;) {
      auto* e = reinterpret_cast<inotify_event*>(p);
      if (e->len && std::strcmp(e->name, "servers.json") == 0) ++writes;
      p += sizeof(inotify_event) + e->len;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::size_t lines = 10000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--lines") == 0 && i + 1 < argc) {
      lines = std::strtoul(argv[++i], nullptr, 10);
    } else {
      std::fprintf(stderr, "usage: %s [--lines N]\n", argv[0]);
      return 2;
    }
  }
  fakes::TempFolder dir;
  state::settings::init(dir.path());
  qlm_core::runtime::Runtime runtime;
  state::servers::Env env;
  env.runtime = &runtime;
  env.log_rounds = false;
  env.querier = [](const persist::settings::Settings&) { return std::make_shared<Silent>(); };
  auto list = state::servers::ServerListState::favorites(env, dir.path(), 0);

  std::string text;
  for (std::size_t i = 0; i < lines; ++i) {
    const std::string address =
        fmt::format("192.0.2.{}:{}", i % 250 + 1, 20000 + i % 40000 + i / 40000);
    switch (i % 4) {
      case 0:
        text += fmt::format("steam://connect/{}/\n", address);
        break;
      case 1:
        text += fmt::format("connect {}\r\n", address);
        break;
      case 2:
        text += fmt::format("# note {}\n", i);
        break;
      default:
        text += address + "\n";
    }
  }

  const int watch = inotify_init1(IN_NONBLOCK);
  inotify_add_watch(watch, dir.path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);

  const double cpu_start = thread_cpu_ms();
  const auto start = Clock::now();
  auto plan = dialogs::batch_add::plan_batch(text, qlm_core::a2s::Engine::Source, "Pasted", {});
  const double plan_ms = ms_since(start);
  const std::size_t planned = plan.entries.size();
  const auto add_start = Clock::now();
  const auto added = list->add_entries(std::move(plan.entries), state::servers::OnSaveError::Undo);
  const double add_ms = ms_since(add_start);
  const double total_ms = ms_since(start);
  const double cpu_ms = thread_cpu_ms() - cpu_start;
  const int writes = count_writes(watch);
  ::close(watch);

  std::printf("lines                 %zu (%zu servers, %zu already, %zu invalid)\n", lines, planned,
              static_cast<std::size_t>(plan.already), plan.invalid.size());
  std::printf("plan                  %8.2f ms\n", plan_ms);
  std::printf("add + save            %8.2f ms\n", add_ms);
  std::printf("planned and added     %8.2f ms   (target < 100 ms)\n", total_ms);
  std::printf("  of it the thread's CPU %6.2f ms\n", cpu_ms);
  std::printf("servers.json writes   %8d      (target 1)\n", writes);
  std::printf("added                 %zu\n", added.size());
  return added.size() == planned && writes == 1 ? 0 : 1;
}
