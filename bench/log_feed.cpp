// The log feed end to end: 200 servers on distinct loopback addresses, each sending at its
// rate limit (200 datagrams a second for one second, 40,000 in all), through the listener,
// the forwarder and the 100 ms drain into the log state on the UI thread. Prints what was
// kept against what was sent, the longest single pass of the UI event loop against the
// 16 ms frame, and the kept lines against the caps.
#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fakes/log_sender.h"
#include "fakes/temp_folder.h"
#include "services/services.h"
#include "state/logs/logs_state.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The server index plus one becomes the last octet of 127.0.2.x, so this cannot go above 255.
constexpr int kServers = 200;
constexpr int kPerSecond = 200;  // the listener's rate per source
// kPerSecond has to divide evenly by this: 200 / 100 gives 2 datagrams per server and tick. A
// remainder would be cut off, and the sent total would stay short of kServers * kPerSecond.
constexpr int kTicks = 100;      // one second in 10 ms steps
constexpr int kSendThreads = 8;

// Runs the event loop on the calling thread until done() holds or the limit passes, and returns
// the longest single pass in milliseconds. A timeout is not reported, so a caller that depends on
// the condition has to test it again. If done() holds at the start, no pass runs and the result is
// 0.
template <typename F>
double pump_until(F done, std::chrono::seconds limit) {
  double longest = 0;
  const auto give_up = Clock::now() + limit;
  while (!done() && Clock::now() < give_up) {
    const auto at = Clock::now();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    longest =
        std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - at).count());
    // Keeps the wait from spinning a core; it lies outside the timed span, so it does not count as
    // a pass.
    QThread::usleep(200);
  }
  return longest;
}

}  // namespace

// One drain's worth of the full load applied on the UI thread, timed alone.
void time_apply(const std::shared_ptr<services::Services>& hub, const fakes::TempFolder& dir) {
  state::logs::LogsState logs(hub, dir.path());
  // 200 * 200 / 10 = 4,000 lines, or 20 for each server.
  constexpr int kLinesPerDrain = kServers * kPerSecond / 10;  // 100 ms of the load
  double longest = 0, total = 0;
  constexpr int kRounds = 50;
  // The rounds share one LogsState, so later ones are applied on top of what earlier ones left
  // there.
  for (int round = 0; round < kRounds; ++round) {
    std::vector<state::logs::Ingest> lines;
    lines.reserve(kLinesPerDrain);
    for (int i = 0; i < kLinesPerDrain; ++i) {
      state::logs::Ingest in;
      in.server = "127.0.2." + std::to_string(i % kServers + 1) + ":27015";
      in.time = "21:04:05";
      in.text = "\"Bob<2><STEAM_1:0:1><CT>\" say \"hi\"";
      in.kind = state::logs::LineKind::Say;
      in.chat =
          state::logs::ChatLine{"21:04:05", "Bob", "hi", state::logs::ChatOrigin::Server, false};
      lines.push_back(std::move(in));
    }
    // The clock starts once the batch is built, so making the strings is not part of the figure.
    const auto at = Clock::now();
    logs.apply_ingest(std::move(lines));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - at).count();
    longest = std::max(longest, ms);
    total += ms;
  }
  std::printf(
      "one drain applied at once (%d lines, %d servers): mean %.2f ms, longest %.2f ms "
      "(the feed spreads it over slices of at most 2 ms)\n",
      kLinesPerDrain, kServers, total / kRounds, longest);
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  fakes::TempFolder dir;
  auto hub = services::Services::with_runtime(std::make_unique<qlm_core::runtime::Runtime>());
  time_apply(hub, dir);
  state::logs::LogsState logs(hub, dir.path());

  std::vector<std::unique_ptr<fakes::LogSender>> senders;
  for (int i = 0; i < kServers; ++i) {
    const std::string host = "127.0.2." + std::to_string(i + 1);
    // Port 0 is passed in, so the source key below uses the port the sender reports as its own.
    senders.push_back(std::make_unique<fakes::LogSender>(0, host));
    logs.add_extra_source(host + ":" + std::to_string(senders.back()->local().port()));
  }
  // The filter has to hold all the senders before traffic starts, or the early datagrams of a
  // missing one could not be counted as kept.
  pump_until([&] { return logs.filter()->allowed_addrs().size() == kServers; }, 10s);
  logs.start();
  // start() only begins the work; the state leaves Starting while this loop runs.
  pump_until([&] { return logs.listener_state() != state::logs::ListenerState::Starting; }, 10s);
  if (logs.listener_state() != state::logs::ListenerState::Listening) {
    std::printf("listener did not start: %s\n", logs.start_error().value_or("?").c_str());
    return 1;
  }
  const asio::ip::udp::endpoint to(asio::ip::make_address("127.0.0.1"), *logs.local_port());

  // Raised by the eight send threads and read by the UI thread while it pumps.
  std::atomic<long> sent{0};
  const auto started = Clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < kSendThreads; ++t) {
    // t is captured by value because the loop goes on changing it; the rest is captured by
    // reference and stays alive until the join below.
    threads.emplace_back([&, t] {
      const std::string line = "L 12/16/2026 - 21:04:05: \"Bob<2><STEAM_1:0:1><CT>\" say \"hi\"";
      const auto datagram = fakes::LogSender::plain(line);
      for (int tick = 0; tick < kTicks; ++tick) {
        // Each thread takes every eighth sender: thread 0 has 0, 8, ... 192 and thread 7 has 7,
        // 15, ... 199. No sender is used by two threads, so sending needs no lock.
        for (int s = t; s < kServers; s += kSendThreads) {
          for (int k = 0; k < kPerSecond / kTicks; ++k) {
            if (senders[s]->send_raw(datagram, to)) ++sent;
          }
        }
        // The deadlines count from the common start, not from the end of the last tick, so a late
        // tick does not push back the rest: tick 0 ends at 10 ms and tick 99 at 1,000 ms.
        std::this_thread::sleep_until(started + (tick + 1) * 10ms);
      }
    });
  }
  // Adds the dropped count to the lines still held, so a server log that reached its cap does not
  // keep the total below 40,000.
  const auto kept = [&] {
    std::uint64_t n = 0;
    for (const auto& s : senders) {
      // s refers to the vector's own element, so the pointer difference is its index. The key must
      // match the one given to add_extra_source.
      const std::string key = "127.0.2." + std::to_string(&s - &senders[0] + 1) + ":" +
                              std::to_string(s->local().port());
      if (const auto* k = logs.log_lines(key)) n += k->lines.size() + k->dropped;
    }
    return n;
  };
  // Pumps while the threads are still sending, because the passes under load are what is measured;
  // joining first would block the UI thread for that time.
  const double longest =
      pump_until([&] { return sent.load() == kServers * kPerSecond && kept() >= 40000; }, 15s);
  for (auto& t : threads) t.join();
  // Gives late lines three more seconds; it returns 0 at once if everything has already arrived.
  const double longest_after = pump_until([&] { return kept() >= 40000; }, 3s);
  const auto elapsed = std::chrono::duration<double>(Clock::now() - started).count();
  // One more counter snapshot.
  pump_until([] { return false; }, 1s);

  const auto& c = logs.counters();
  // Unlike kept(), these count only the lines still held, which is what the caps limit.
  std::size_t stored = 0, chat = 0;
  for (const auto& s : senders) {
    const std::string key =
        "127.0.2." + std::to_string(&s - &senders[0] + 1) + ":" + std::to_string(s->local().port());
    if (const auto* k = logs.log_lines(key)) stored += k->lines.size();
    if (const auto* k = logs.chat_lines(key)) chat += k->lines.size();
  }
  std::printf("log feed, %d senders x %d datagrams/s for 1 s\n", kServers, kPerSecond);
  std::printf("  sent %ld, received %llu, kept %llu (target: all %d, nothing lost)\n", sent.load(),
              static_cast<unsigned long long>(c.received), static_cast<unsigned long long>(kept()),
              kServers * kPerSecond);
  std::printf("  rate-limited %llu, dropped from the queue %llu, rejected %llu (target: 0)\n",
              static_cast<unsigned long long>(c.rate_limited),
              static_cast<unsigned long long>(c.dropped),
              static_cast<unsigned long long>(c.rejected));
  std::printf("  longest UI event-loop pass %.2f ms (target: under 16 ms)\n",
              std::max(longest, longest_after));
  std::printf("  kept log lines %zu <= %zu, chat lines %zu <= %zu (caps)\n", stored,
              state::logs::kMaxLogServers * state::logs::kDefaultLogCap, chat,
              state::logs::kMaxChatServers * state::logs::kChatLinesCap);
  std::printf("  end to end %.2f s\n", elapsed);
  // Stopping also finishes through the event loop, so it is pumped until Off before logs and hub
  // go out of scope.
  logs.stop();
  pump_until([&] { return logs.listener_state() == state::logs::ListenerState::Off; }, 10s);
  return 0;
}
