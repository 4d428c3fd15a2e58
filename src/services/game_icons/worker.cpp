/*
 * Runs the background task that turns requested app ids into icon files. Ids arrive over a channel
 * and go into the planner, which hands them back in batches; each batch costs one app list request
 * plus one download per icon not yet on disk. A finished icon is put in the cache and then
 * announced on the saved channel. The planner, the index and the fetcher sit in one Context that
 * the worker coroutine owns, and its steps run one after the other, so they need no lock of their
 * own. The task ends when the request channel closes.
 */
#include "services/game_icons/worker.h"

#include <fmt/format.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>
#include <cstdio>
#include <unordered_map>

#include "core/runtime/timeout.h"

namespace services::game_icons {

namespace fs = std::filesystem;
using qlm_core::runtime::Receiver;
using qlm_core::runtime::Sender;
using Clock = Planner::Clock;

namespace {

void line(const std::string& text) {
  std::fprintf(stderr, "[game-icons] %s\n", text.c_str());
}

// Lives in the worker's coroutine frame. The fetch coroutines take it by reference, which holds
// because the worker awaits each of them to its end.
struct Context {
  fs::path dir;
  WorkerParams params;
  std::shared_ptr<GameIcons> cache;
  std::shared_ptr<Fetcher> fetcher;
  Sender<std::uint32_t> saved;
  Planner planner;
  Index index;
};

asio::awaitable<void> fetch_badge(Context& cx) {
  auto bytes = co_await cx.fetcher->vac_badge();
  if (!bytes) {
    line("VAC badge: " + bytes.error().text);
    co_return;
  }
  auto png = crop_badge(*bytes);
  if (!png) {
    line("VAC badge: " + png.error().text);
    co_return;
  }
  const fs::path path = cx.dir / kBadgeFile;
  // A badge that cannot be written is asked for again at the next start.
  if (!write_atomic(path, *png)) co_return;
  // The file is written first, then the cache learns its path, then the message goes out, so a
  // receiver that looks in the cache finds the badge. Id 0 is free for this since the planner
  // never accepts it as an app.
  cx.cache->set_badge(path);
  cx.saved.send(0);
}

asio::awaitable<BatchSummary> fetch_batch(Context& cx, std::vector<std::uint32_t> ids) {
  // The fetcher consumes its list, while ids is still needed below to account for each app asked
  // for.
  std::vector<std::uint32_t> asked = ids;
  auto answer = co_await cx.fetcher->apps(std::move(asked));
  std::unordered_map<std::uint32_t, std::string> hashes;
  if (!answer) {
    line(fmt::format("GetApps for {} apps failed: {}", ids.size(), answer.error().text));
  } else {
    for (auto& app : *answer) hashes[app.appid] = std::move(app.icon);
  }
  BatchSummary summary;
  for (std::uint32_t id : ids) {
    std::optional<std::string> error;
    fs::path path;
    auto hash = hashes.find(id);
    // Reached both when the whole request failed and when Steam's answer had no usable icon for
    // this app; either way it counts as a failed try.
    if (hash == hashes.end()) {
      error = "no icon in Steam's answer";
    } else {
      path = icon_path(cx.dir, id, hash->second);
      // An icon already on disk under its name is used as it is.
      if (!is_regular(path)) {
        std::string wanted = hash->second;
        auto bytes = co_await cx.fetcher->icon(id, std::move(wanted));
        if (!bytes) {
          error = bytes.error().text;
        } else if (auto written = save_icon(cx.dir, id, hash->second, *bytes); !written) {
          error = written.error();
        }
      }
    }
    if (!error) {
      // The index changes in memory only; it goes to disk once, after the loop, and not at all
      // when the batch saved nothing.
      cx.index.icons[id] = hash->second;
      cx.cache->insert(id, path);
      cx.saved.send(id);
      ++summary.saved;
      continue;
    }
    // Ids without a hash get no line of their own: one failed request for 50 apps would otherwise
    // print 50 more.
    if (hash != hashes.end()) line(fmt::format("app {}: {}", id, *error));
    if (cx.planner.failed(id, Clock::now(), cx.params.retry)) {
      ++summary.retry;
    } else {
      ++summary.given_up;
    }
  }
  if (summary.saved > 0) {
    if (auto written = Index::write(cx.index.icons, cx.dir); !written) {
      line("could not write the index: " + io_kind(written.error().code));
    }
  }
  line(fmt::format("asked Steam for {} apps: {} icons saved, {} to retry, {} given up for this run",
                   ids.size(), summary.saved, summary.retry, summary.given_up));
  co_return summary;
}

void take_waiting(Context& cx, Receiver<std::uint32_t>& requests) {
  for (std::uint32_t id : requests.drain()) cx.planner.want(id);
}

// The context and the receiver are taken by value, so they live as long as the coroutine, whatever
// becomes of the function that spawned it.
asio::awaitable<bool> worker(Context cx, Receiver<std::uint32_t> requests) {
  cx.index = Index::read(cx.dir);
  if (!cx.cache->vac()) co_await fetch_badge(cx);
  for (;;) {
    // Wait for a request, or for the earliest retry when one waits.
    if (auto deadline = cx.planner.next_deadline()) {
      using namespace asio::experimental::awaitable_operators;
      // A deadline that has already passed gives a wait of zero instead of a negative one.
      const auto left = std::max(Clock::duration::zero(), *deadline - Clock::now());
      // A request handed over just as the deadline ends the race is already off the
      // channel: it is planned where it is taken, whichever side the race reports.
      auto take = [&]() -> asio::awaitable<bool> {
        auto got = co_await requests.recv();
        if (got) cx.planner.want(*got);
        co_return got.has_value();
      };
      auto wait =
          cx.params.retry_wait ? cx.params.retry_wait(left) : qlm_core::runtime::sleep_for(left);
      auto first = co_await (take() || std::move(wait));
      // Index 0 means the receive finished first, and false from it means the channel is closed.
      // If the timer won, the loop goes on to queue the retries now due.
      if (first.index() == 0 && !std::get<0>(first)) break;  // closed
    } else {
      auto got = co_await requests.recv();
      if (!got) break;
      cx.planner.want(*got);
    }
    co_await qlm_core::runtime::sleep_for(cx.params.pause);
    take_waiting(cx, requests);
    // Deadlines are checked after the pause, so a retry that falls due during it joins the same
    // batch.
    cx.planner.due(Clock::now());
    for (;;) {
      // With a batch size of 50, 120 waiting ids go out as 50, 50 and 20. Ids that arrive during a
      // fetch are taken after it and sent without another pause.
      auto batch = cx.planner.next_batch(cx.params.batch);
      if (batch.empty()) break;
      co_await fetch_batch(cx, std::move(batch));
      take_waiting(cx, requests);
    }
  }
  co_return true;
}

}  // namespace

std::optional<Worker> start_with(qlm_core::runtime::Runtime& runtime,
                                 std::shared_ptr<GameIcons> cache, std::shared_ptr<Fetcher> fetcher,
                                 WorkerParams params) {
  if (!cache->dir()) return std::nullopt;
  auto [requests_tx, requests_rx] = qlm_core::runtime::make_channel<std::uint32_t>();
  // Copies the sender before attach takes the original, so the handle can end the channel later.
  // If attach refuses, this local ends the unused channel on return.
  Worker::EndRequests end_requests(requests_tx);
  if (!cache->attach(std::move(requests_tx))) return std::nullopt;
  auto [saved_tx, saved_rx] = qlm_core::runtime::make_channel<std::uint32_t>();
  Context cx{*cache->dir(), params, cache, std::move(fetcher), std::move(saved_tx), {}, {}};
  Worker handle;
  handle.saved = std::move(saved_rx);
  handle.task = std::make_shared<qlm_core::runtime::TaskSet<bool>>(runtime.executor());
  handle.task->spawn(worker(std::move(cx), std::move(requests_rx)));
  handle.end_requests = std::move(end_requests);
  return handle;
}

std::optional<Worker> start(qlm_core::runtime::Runtime& runtime, std::shared_ptr<GameIcons> cache,
                            WorkerParams params) {
  // Checked before the client is made, so a cache without a folder costs no setup and prints no
  // client error.
  if (!cache->dir()) return std::nullopt;
  auto steam = Steam::make();
  if (!steam) {
    line("no HTTP client: " + steam.error().text);
    return std::nullopt;
  }
  return start_with(runtime, std::move(cache), std::move(*steam), params);
}

}  // namespace services::game_icons
