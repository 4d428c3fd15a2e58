// Query rounds of a server list: starting them, taking their answers in batches, ending
// them, and the favourites' auto refresh.
#include <fmt/format.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "core/runtime/blocking.h"
#include "core/runtime/channel.h"
#include "core/runtime/keep_alive.h"
#include "services/history/recorder.h"
#include "services/query/a2s_querier.h"
#include "services/spawn.h"
#include "sources/list_source.h"
#include "state/servers/server_list_state.h"
#include "state/settings/foreground.h"
#include "state/settings/settings.h"
#include "ui/global.h"

namespace state::servers {

namespace {

// A list of up to this many rows is read at once; a longer one looks at the clock every
// kGatherCheckRows rows.
constexpr std::size_t kGatherSliceRows = 256;
constexpr std::size_t kGatherCheckRows = 128;
// The longest demo row id: "goldsrc:", four three-digit numbers with their dots, a colon
// and a five-digit port.
constexpr std::size_t kDemoIdBytes = 28;

using services::query::Answer;
using services::query::Target;

struct DemoTables {
  demo::DemoQuerier::Bases answers;
  services::query::Targets targets;
};

asio::awaitable<DemoTables> reserve_demo_tables(qlm_core::runtime::Runtime* runtime,
                                                std::size_t rows) {
  auto job = [rows] {
    DemoTables tables;
    tables.answers.reserve(rows);
    tables.targets.reserve(rows, rows * kDemoIdBytes);
    return tables;
  };
  co_return co_await qlm_core::runtime::blocking(runtime->blocking_pool(), std::move(job));
}

// QLM_LOG_ROUNDS is read once per process.
bool log_rounds_from_env() {
  static const bool on = [] {
    const char* value = std::getenv("QLM_LOG_ROUNDS");
    return value && std::strcmp(value, "1") == 0;
  }();
  return on;
}

void write_line(const std::string& line) {
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

std::string duration_text(std::uint32_t ms) {
  if (ms < 1000) return fmt::format("{}ms", ms);
  std::string text = std::to_string(ms / 1000);
  if (std::uint32_t frac = ms % 1000; frac != 0) {
    std::string digits = fmt::format("{:03}", frac);
    while (digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return text + "s";
}

std::uint32_t refresh_interval(const persist::settings::Settings& settings, bool foreground) {
  if (!foreground && settings.backgroundSlowdown) {
    return std::max(settings.backgroundRefreshIntervalSec, settings.refreshIntervalSec);
  }
  return settings.refreshIntervalSec;
}

bool ServerListState::log_rounds() const {
  return env_.log_rounds.value_or(log_rounds_from_env());
}

const char* ServerListState::tab_name() const {
  switch (source_tab_) {
    case persist::layout::SourceTab::Favorites:
      return "Favorites";
    case persist::layout::SourceTab::Internet:
      return "Internet";
    case persist::layout::SourceTab::Masters:
      return "Masters";
    case persist::layout::SourceTab::History:
      return "History";
  }
  return "Favorites";
}

void ServerListState::refresh() {
  if (fetching_ || running_) return;
  // The round flag is on from here: a second refresh while the rows are read does nothing.
  running_ = true;
  pending_ids_.clear();
  gather_.emplace();
  gather_->rows = std::min(list_.entries().size(), list_.live().size());
  const std::uint64_t serial = ++gather_serial_;
  // One table for all of them, not a rehash of 100,000 entries inside a slice.
  if (demo_refresh_ && env_.runtime && gather_->rows > kInlineDemoRows) {
    // Tables for this many rows are megabytes of pages touched for the first time: a worker
    // takes those faults, and the rows are read once it hands the tables over.
    services::spawn_on<DemoTables>(*env_.runtime, this,
                                   reserve_demo_tables(env_.runtime, gather_->rows),
                                   [this, serial](std::optional<DemoTables> tables) {
                                     if (!gather_ || serial != gather_serial_ || gather_->next != 0)
                                       return;
                                     if (tables) {
                                       gather_->demo_answers = std::move(tables->answers);
                                       gather_->demo_targets = std::move(tables->targets);
                                     }
                                     gather_slice();
                                   });
    notify();
    return;
  }
  if (demo_refresh_) {
    gather_->demo_answers.reserve(gather_->rows);
    gather_->demo_targets.reserve(gather_->rows, gather_->rows * kDemoIdBytes);
  }
  gather_slice();
  // Still reading: the list shows the round from now on.
  if (gather_) notify();
}

void ServerListState::gather_slice() {
  if (!gather_) return;
  Gather& g = *gather_;
  const std::size_t rows = std::min(list_.entries().size(), list_.live().size());
  // The list changed between slices (rows added, removed or replaced): read it afresh.
  if (rows != g.rows ||
      (g.next > 0 && (g.next > rows || list_.entries()[g.next - 1].id != g.last_id))) {
    g = Gather{};
    g.rows = rows;
    g.sliced = true;
  }
  const auto until = Clock::now() + env_.gather_slice;
  // Servers added while the rows are read wait for the end of the round, as they do while
  // it runs.
  const bool skip_pending = !pending_ids_.empty();
  std::size_t i = g.next;
  for (; i < rows; ++i) {
    // The clock is read once every so many rows; a small list is read in one go.
    if (i - g.next >= kGatherSliceRows && (i - g.next) % kGatherCheckRows == 0 &&
        Clock::now() >= until) {
      break;
    }
    const auto& entry = list_.entries()[i];
    if (skip_pending && pending_ids_.contains(entry.id)) continue;
    if (!entry.demo) {
      g.targets.push_back({entry.id, entry.address, entry.engine});
      continue;
    }
    // Demo rows never reach a socket: only the demo querier answers them.
    if (!demo_refresh_) continue;
    g.demo_targets.add(entry.id, entry.address, entry.engine);
    const auto& live = list_.live()[i];
    if (const auto* answered = std::get_if<model::server::Answered>(&live.status)) {
      double ping = answered->ping_ms;
      if (!live.pings().empty()) {
        ping = std::accumulate(live.pings().begin(), live.pings().end(), 0.0) /
               static_cast<double>(live.pings().size());
      }
      g.demo_answers.add(entry.address, answered->info, ping, entry.engine);
    } else {
      g.demo_answers.add(entry.address, std::nullopt);
    }
  }
  if (i < rows) {
    g.next = i;
    g.last_id = list_.entries()[i - 1].id;
    g.sliced = true;
    gather_timer_.start(0);
    return;
  }
  Gather done = std::move(*gather_);
  gather_.reset();
  if (done.targets.empty() && done.demo_targets.empty()) {
    running_ = false;
    if (done.sliced) notify();
    return;
  }
  start_round(std::move(done.targets), std::move(done.demo_targets), std::move(done.demo_answers));
}

void ServerListState::start_round(std::vector<Target> targets,
                                  services::query::Targets demo_targets,
                                  demo::DemoQuerier::Bases demo_answers) {
  if (targets.empty() && demo_targets.empty()) return;
  const persist::settings::Settings settings = state::settings::current_settings();
  cancel_ = std::make_shared<std::atomic<bool>>(false);
  running_ = true;

  if (log_rounds()) {
    write_line(fmt::format(
        "[round] {}: {} servers, {} in flight, {} per IP, timeout {}, "
        "retries {}\n",
        tab_name(), targets.size() + demo_targets.size(),
        source_ ? settings.remoteConcurrency : settings.concurrency, settings.perIpLimit,
        duration_text(settings.queryTimeoutMs), settings.queryRetries));
  }

  auto [sender, receiver] = qlm_core::runtime::make_channel<Answer>();
  auto executor = env_.runtime->executor();
  if (!targets.empty()) {
    if (source_) {
      asio::co_spawn(
          executor,
          qlm_core::runtime::keeping(
              source_, source_->ping_round(std::move(targets), settings, sender, cancel_)),
          asio::detached);
    } else {
      std::shared_ptr<services::query::Querier> querier;
      if (env_.querier) {
        querier = env_.querier(settings);
      } else {
        querier = std::make_shared<services::query::A2s>(
            std::chrono::milliseconds(settings.queryTimeoutMs), settings.queryRetries);
      }
      asio::co_spawn(executor,
                     services::query::worker(std::move(targets), std::move(querier), sender,
                                             cancel_, settings.concurrency, settings.perIpLimit),
                     asio::detached);
    }
  }
  if (!demo_targets.empty()) {
    auto querier = demo::DemoQuerier::make(std::move(demo_answers));
    querier->set_time_scale(env_.demo_time_scale);
    asio::co_spawn(executor,
                   services::query::worker(std::move(demo_targets), std::move(querier), sender,
                                           cancel_, settings.concurrency, settings.perIpLimit),
                   asio::detached);
  }
  // Only the workers hold senders now, so the channel ends when the last one stops.
  sender.reset();

  // The answers come in batches of batchMs; the end comes once every worker is gone.
  const std::uint64_t round = ++round_id_;
  const auto started = Clock::now();
  streams_.start<Answer>({
      .receiver = std::move(receiver),
      .period = std::chrono::milliseconds(settings.batchMs),
      .on_batch = [this](std::vector<Answer> batch) { apply_answers(std::move(batch)); },
      .on_end = [this, round, started] { finish_round(round, started); },
  });
  notify();
}

void ServerListState::stop_round() {
  gather_.reset();
  gather_timer_.stop();
  if (cancel_) cancel_->store(true, std::memory_order_relaxed);
  cancel_.reset();
  running_ = false;
}

void ServerListState::apply_answers(std::vector<Answer> batch) {
  const std::int64_t now = env_.wall_now();
  if (saved_ && env_.recorder && state::settings::current_settings().historyRecord) {
    for (const auto& answer : batch) {
      if (!answer.result) continue;
      auto position = list_.position_of(answer.row_id);
      if (!position) continue;
      const auto& entry = list_.entries()[*position];
      if (entry.demo) continue;
      const auto& [info, ping] = answer.result.value();
      env_.recorder->sample(entry.address, info.players, info.bots, info.max_players, ping, now);
      env_.recorder->map(entry.address, info.map, now);
    }
  }
  std::vector<model::list::IdResult> results;
  results.reserve(batch.size());
  for (auto& answer : batch)
    results.emplace_back(std::move(answer.row_id), std::move(answer.result));
  list_.apply(results, static_cast<std::uint64_t>(now), *env_.lookup);
  notify();
}

void ServerListState::finish_round(std::uint64_t round, Clock::time_point started) {
  if (round != round_id_) return;
  if (log_rounds()) {
    const double seconds =
        std::max(0.0, std::chrono::duration<double>(Clock::now() - started).count());
    write_line(fmt::format("[round] {}: done in {:.2f} s\n", tab_name(), seconds));
  }
  running_ = false;
  cancel_.reset();
  last_round_end_ = std::chrono::system_clock::now();
  query_rows();
  if (auto since = stale_since_) {
    stale_since_.reset();
    ping_stale(*since);
  }
  notify();
}

void ServerListState::ping_stale(std::int64_t since) {
  if (running_) {
    stale_since_ = stale_since_ ? std::max(*stale_since_, since) : since;
    return;
  }
  std::vector<Target> targets;
  for (std::size_t i = 0; i < std::min(list_.entries().size(), list_.live().size()); ++i) {
    const auto& entry = list_.entries()[i];
    if (entry.demo) continue;
    const auto& status = list_.live()[i].status;
    bool stale = std::holds_alternative<model::server::Pending>(status);
    if (const auto* a = std::get_if<model::server::Answered>(&status)) {
      stale = static_cast<std::int64_t>(a->at) < since;
    } else if (const auto* f = std::get_if<model::server::Failed>(&status)) {
      stale = static_cast<std::int64_t>(f->at) < since;
    }
    if (stale) targets.push_back({entry.id, entry.address, entry.engine});
  }
  if (targets.empty()) return;
  start_round(std::move(targets), {}, {});
}

void ServerListState::schedule_refresh() {
  refresh_timer_.stop();
  const persist::settings::Settings settings = state::settings::current_settings();
  if (!saved_ || !settings.autoRefresh) return;
  const bool foreground =
      !ui::Global<settings::Foreground>::has() || ui::Global<settings::Foreground>::get().active();
  const auto deadline = last_auto_refresh_ + refresh_interval(settings, foreground) * env_.second;
  const auto wait = std::max(Clock::duration::zero(), deadline - Clock::now());
  refresh_timer_.start(std::chrono::ceil<std::chrono::milliseconds>(wait));
}

void ServerListState::auto_refresh() {
  last_auto_refresh_ = Clock::now();
  refresh();
  schedule_refresh();
}

}  // namespace state::servers
