// RCON figures: a 4 MiB Source reply reassembled byte-exact and applied to the console
// without a UI step over one 16 ms frame; and the memory of 32 sessions kept at their
// consoleLines cap while twice as many lines arrive.
#include <unistd.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "core/runtime/runtime.h"
#include "fakes/rcon_source_server.h"
#include "services/services.h"
#include "state/rcon/password_store.h"
#include "state/rcon/rcon_state.h"
#include "state/rcon/text.h"

namespace {

using namespace std::chrono_literals;
using state::rcon::RconState;
using state::rcon::SessionState;

constexpr std::size_t kReplyBytes = 4194304;
constexpr double kFrameMs = 16.0;

std::string big_reply() {
  std::string out;
  out.reserve(kReplyBytes);
  for (std::size_t i = 0; out.size() < kReplyBytes; ++i) {
    std::string line = "cvar_" + std::to_string(i) + " = \"" + std::string(60, 'v') + "\"\n";
    out += line;
  }
  out.resize(kReplyBytes - 1);
  out += '\n';
  return out;
}

long rss_kib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Runs the event loop until done, timing each pass: the longest is the worst UI step.
template <typename F>
double pump_until(F done) {
  double longest = 0;
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (!done() && std::chrono::steady_clock::now() < give_up) {
    QElapsedTimer pass;
    pass.start();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    longest = std::max(longest, pass.nsecsElapsed() / 1e6);
    usleep(200);
  }
  return longest;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  auto hub = services::Services::with_runtime(std::make_unique<qlm_core::runtime::Runtime>());
  RconState rcon(hub, std::make_shared<state::rcon::MemoryStore>());
  rcon.set_limits(5000, 30s, 120s);

  const std::string reply = big_reply();
  fakes::RconSourceServer server("bench");
  server.set_output("cvarlist", reply);
  const state::rcon::ServerRef ref{"source:" + server.address(), server.address(),
                                   qlm_core::a2s::Engine::Source, false};
  rcon.connect(ref, "bench", false);
  pump_until([&] {
    const auto* s = rcon.session(ref.id);
    return s->state != SessionState::Connecting && !s->status_in_flight;
  });

  QElapsedTimer total;
  total.start();
  auto task = rcon.exec(ref.id, "cvarlist", true);
  const double longest = pump_until([&] { return task.finished(); });
  const double total_ms = total.nsecsElapsed() / 1e6;
  const bool exact = task.result() && task.result()->ok && task.result()->text == reply;

  // The apply step alone, with a reply already split as the connection task hands it over.
  auto& session = rcon.session_mut(ref);
  state::rcon::Output output{reply, state::rcon::split_output(reply), nullptr};
  session.pending = 1;
  QElapsedTimer apply;
  apply.start();
  rcon.apply_output(std::move(output), ref.id, session.generation, "cvarlist", true);
  const double apply_ms = apply.nsecsElapsed() / 1e6;

  std::printf("4 MiB Source reply: %s, %.1f ms end to end\n",
              exact ? "byte-exact" : "NOT byte-exact", total_ms);
  std::printf("  longest UI step while it arrived: %.2f ms (target < %.0f ms)\n", longest,
              kFrameMs);
  std::printf("  apply of %zu lines alone: %.2f ms (target < %.0f ms)\n",
              state::rcon::split_output(reply).size(), apply_ms, kFrameMs);

  // 32 sessions at the default cap, fed twice the cap: the kept lines stay bounded.
  RconState many(hub, std::make_shared<state::rcon::MemoryStore>());
  many.set_limits(5000, 5s, 120s);
  const long before = rss_kib();
  std::size_t kept = 0;
  for (int s = 0; s < 32; ++s) {
    auto& one = many.session_mut({"source:127.0.0.1:" + std::to_string(2000 + s),
                                  "127.0.0.1:" + std::to_string(2000 + s),
                                  qlm_core::a2s::Engine::Source, false});
    for (int i = 0; i < 10000; ++i) {
      state::rcon::push_line(
          one, state::rcon::Line::make(std::string(100, 'x'), state::rcon::LineKind::Output));
    }
    kept += one.lines.size();
  }
  const long grown = rss_kib() - before;
  std::printf(
      "32 sessions x 10000 lines of 100 bytes: %zu kept (target 160000 = 32 x 5000), "
      "%.1f MiB resident (bound ~%.1f MiB)\n",
      kept, grown / 1024.0, 32 * 5000 * 200 / 1048576.0);
  return exact && longest < kFrameMs && kept == 160000 ? 0 : 1;
}
