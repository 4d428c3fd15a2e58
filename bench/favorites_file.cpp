// A servers.json of about 50 MB (a million favourites, some with alias, group and notes)
// read at start: prints the time and the peak memory of the read (file to entries), of the
// whole preparation the blocking pool does (read, writer, built list), and the UI thread's
// share when the prepared list is put in place, beside their targets.
//   bench_favorites_file [--servers N]
#include <fmt/format.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "core/runtime/runtime.h"
#include "fakes/temp_folder.h"
#include "persist/servers/servers.h"
#include "services/query/querier.h"
#include "state/servers/server_list_state.h"
#include "state/settings/settings.h"
#include "support/instant_querier.h"

namespace {

using Clock = std::chrono::steady_clock;

// Every query fails at once: the benchmark never reaches a socket.
using Silent = test_support::SilentQuerier;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A line of /proc/self/status in MB ("VmRSS", "VmHWM").
double status_mb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0)
      return std::strtod(line.c_str() + prefix.size(), nullptr) / 1024;
  }
  return 0;
}

// Starts a peak measurement: the kernel's high-water mark falls back to the current size.
double begin_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return status_mb("VmRSS");
}

// One favourite a line, as a hand-edited or imported file has them: about 50 bytes each.
std::string favourites_text(std::size_t servers) {
  std::string text = "{\n  \"version\": 2,\n  \"servers\": [";
  for (std::size_t i = 0; i < servers; ++i) {
    text += i ? ",\n    {" : "\n    {";
    text += fmt::format("\"address\": \"198.51.100.{}:{}\", \"engine\": \"{}\"", i % 250 + 1,
                        1024 + i / 250, i % 3 ? "source" : "goldsrc");
    if (i % 20 == 0) text += fmt::format(", \"alias\": \"Server {}\"", i);
    if (i % 50 == 0) text += ", \"group\": \"Clan\", \"notes\": \"First line\\nsecond\"";
    text += "}";
  }
  text += "\n  ],\n  \"hideOffline\": true\n}\n";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::size_t servers = 1'000'000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--servers") == 0 && i + 1 < argc) {
      servers = std::strtoul(argv[++i], nullptr, 10);
    } else {
      std::fprintf(stderr, "usage: %s [--servers N]\n", argv[0]);
      return 2;
    }
  }
  fakes::TempFolder dir;
  state::settings::init(dir.path());
  double file_mb = 0;
  {
    const std::string text = favourites_text(servers);
    file_mb = static_cast<double>(text.size()) / (1024 * 1024);
    dir.write(persist::servers::kFileName, text);
  }

  // The read alone: file to entries.
  double base = begin_peak();
  auto start = Clock::now();
  std::size_t read_count = 0;
  {
    auto loaded = persist::servers::load(dir.path());
    read_count = loaded.entries.size();
  }
  const double read_ms = ms_since(start);
  const double read_peak = status_mb("VmHWM") - base;

  // Everything the blocking pool does before the UI thread takes the list.
  const model::list::CountryLookup lookup;
  base = begin_peak();
  start = Clock::now();
  auto prepared = state::servers::prepare_favorites(dir.path(), 0, lookup);
  const double prepare_ms = ms_since(start);
  const double prepare_peak = status_mb("VmHWM") - base;

  // The UI thread's share: the prepared list put in place (its first query round starts).
  qlm_core::runtime::Runtime runtime;
  state::servers::Env env;
  env.runtime = &runtime;
  env.log_rounds = false;
  env.querier = [](const persist::settings::Settings&) { return std::make_shared<Silent>(); };
  auto list = state::servers::ServerListState::favorites_pending(env);
  start = Clock::now();
  list->install(std::move(prepared));
  const double install_ms = ms_since(start);

  const bool ok = read_count == servers && list->list().entries().size() == servers;
  std::printf("servers.json          %8.1f MB, %zu servers\n", file_mb, servers);
  std::printf("read (off the UI)     %8.0f ms   (target < 5000 ms)\n", read_ms);
  // The entries themselves take most of it: about 440 bytes a server with their strings.
  std::printf("read peak memory      %8.0f MB   (target < %.0f MB, 10x the file; was ~40x)\n",
              read_peak, 10 * file_mb);
  std::printf("prepared list         %8.0f ms   (read, writer and rows, off the UI thread)\n",
              prepare_ms);
  std::printf("prepared peak memory  %8.0f MB   (the list itself included)\n", prepare_peak);
  std::printf("put in place (UI)     %8.2f ms   (target < 4 ms)\n", install_ms);
  return ok ? 0 : 1;
}
