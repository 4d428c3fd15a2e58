// Figures of the traceroute dialog on the UI thread, printed beside their targets: one
// applied snapshot (the hop rows for 30, 64 and 255 hops, then the view's redraw), which
// happens every 250 ms while a trace runs: target < 4 ms each.
#include <fmt/format.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "core/runtime/runtime.h"
#include "dialogs/traceroute/traceroute_view.h"
#include "icons/icons.h"
#include "kit/modal/modal.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace tr = services::traceroute;

void line(const std::string& what, double figure, double target) {
  fmt::print("{:<52} {:>9.2f} ms   target < {:>5.0f} ms   {}\n", what, figure, target,
             figure < target ? "ok" : "OVER");
}

// Each round adds 1 ms to the four times, so no two successive snapshots are equal: hop 0 reads
// 10.0 in round 0 and 11.0 in round 1. The ttl is i + 1 in eight bits, so n must stay at or below
// 255; a 256th hop would wrap to 0.
std::vector<tr::HopStats> hops(std::size_t n, int round) {
  std::vector<tr::HopStats> out;
  for (std::size_t i = 0; i < n; ++i) {
    tr::HopStats h;
    h.ttl = static_cast<std::uint8_t>(i + 1);
    h.sent = 30;
    h.received = 28;
    h.addr = asio::ip::make_address_v4(0xc6120000u + static_cast<unsigned>(i));  // 198.18.x.x
    h.host = fmt::format("hop{}.route.example", i);
    h.asn = std::make_pair(fmt::format("{}", 64500 + i % 10), std::string("Example"));
    h.last = h.avg = h.best = h.worst = 10.0 + round + static_cast<double>(i);
    h.stddev = 0.5;
    out.push_back(std::move(h));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform plugin while QApplication is constructed, so the variable has to be set
  // before that. A value already in the environment wins, which allows a run on a real display.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  qlm_core::runtime::Runtime runtime;
  QWidget window;
  window.resize(1000, 900);
  window.show();
  auto icons = std::make_shared<icons::Icons>(icons::Icons::load());
  for (std::size_t n : {30u, 64u, 255u}) {
    dialogs::traceroute::Source source;
    source.runtime = &runtime;
    source.trace.force_fallback = true;
    source.trace.fallback = tr::Command{"/bin/true", {}};
    auto* view = dialogs::traceroute::open_traceroute(
        &window, {"198.51.100.7:27015", "Bench", false}, icons, source);
    view->state().apply_lookup(
        std::variant<asio::ip::address, std::string>(asio::ip::make_address("198.51.100.7")));
    // The dialog is on screen before a trace's first snapshot (250 ms in): its opening is
    // shown apart.
    const auto opened = Clock::now();
    QApplication::processEvents();
    fmt::print("  ({} hops: the dialog's first layout and paint {:.2f} ms)\n", n,
               std::chrono::duration<double, std::milli>(Clock::now() - opened).count());
    std::vector<double> times;
    for (int round = 0; round < 21; ++round) {
      // Built before the clock starts, so that formatting the host names and filling the vector
      // stay out of the figure.
      auto snapshot = tr::Snapshot{hops(n, round), static_cast<std::uint64_t>(round), false};
      const auto start = Clock::now();
      view->state().apply(std::move(snapshot));
      const double applied =
          std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      // Layout and paint wait in the event queue after apply returns; running it here brings them
      // into the measured time.
      QApplication::processEvents();
      if (round == 5) {
        const double total =
            std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        fmt::print("  ({} hops: applying {:.2f} ms, layout and paint {:.2f} ms)\n", n, applied,
                   total - applied);
      }
      times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    line(fmt::format("first snapshot of {} hops (rows built)", n), times.front(), 4);
    // The first sample stays at index 0, out of the sort, because it includes building the rows.
    // The 20 later ones fill indexes 1 to 20 in ascending order, so times[10] is the tenth
    // smallest, the lower of the two middle values.
    std::sort(times.begin() + 1, times.end());
    line(fmt::format("later snapshot of {} hops (median of 20)", n), times[10], 4);
    // The next size opens a new view, so its first snapshot has to build its rows again.
    delete view;
  }
  return 0;
}
