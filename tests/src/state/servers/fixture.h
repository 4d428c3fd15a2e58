/*
 * Gives the server list tests their common ground: event loop pumps, a querier and a recorder that
 * note what they are asked, and a fixture that ties them to a temporary folder. A test sets its
 * settings, writes a servers file, opens a list with env() and then pumps the Qt event loop while
 * queries wait in coroutines. The querier holds an answer back until the test releases the
 * address, which lets a test look at a round half done. Its counters are shared between threads
 * and sit behind one mutex.
 */
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/runtime/runtime.h"
#include "fakes/temp_folder.h"
#include "persist/settings/settings.h"
#include "services/history/recorder.h"
#include "state/servers/server_list_state.h"
#include "state/settings/foreground.h"
#include "state/settings/settings.h"
#include "support/core_app.h"
#include "support/servers_json.h"
#include "ui/global.h"

namespace servers_test {

inline QCoreApplication& test_app() {
  return core_app();
}

// Runs the event loop until `done` holds or 30 seconds pass (a bound that only ends a hung
// test: a busy machine can take seconds); gives whether it held.
template <typename F>
bool pump_until(F done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The condition is tested before events are handled, so one that already holds returns true
  // without a turn of the loop. Tests use this to act before queued work moves on.
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // processEvents returns when nothing is waiting, so without this pause the loop would keep a
    // processor busy that the worker threads need.
    QThread::msleep(1);
  }
  return true;
}

// Lets a fixed time pass while events run. It suits checks that nothing more happens, where there
// is no condition to wait for.
inline void pump_for(std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QThread::msleep(1);
  }
}

// A querier that records every address it is asked for and answers an address only once
// the test releases it. A released address answers at once; "bad" addresses fail.
class SpyQuerier : public services::query::Querier {
 public:
  asio::awaitable<services::query::QueryResult> query(std::string address,
                                                      qlm_core::a2s::Engine) override {
    const std::string host = services::query::host_key(address);
    {
      // Recorded on entry, before the wait, so asked() also lists queries that have no answer yet.
      // Raising the count and the peak under one lock keeps the peak exact: a third query takes
      // total_ from 2 to 3 and max_total_ to 3.
      std::lock_guard lock(mutex_);
      asked_.push_back(address);
      max_total_ = std::max(max_total_, ++total_);
      max_per_host_ = std::max(max_per_host_, ++per_host_[host]);
    }
    // Settles the counters however the coroutine ends. If it is destroyed or thrown out of while
    // waiting, done is still false and the query counts as aborted. The lock above is released
    // before this object exists, so its destructor can take the mutex again.
    struct Count {
      SpyQuerier* spy;
      std::string host;
      bool done = false;
      ~Count() {
        std::lock_guard lock(spy->mutex_);
        ++(done ? spy->answered_ : spy->aborted_);
        --spy->total_;
        --spy->per_host_[host];
      }
    } count{this, host};
    asio::steady_timer timer(co_await asio::this_coro::executor);
    // Polls each millisecond, since release() only changes shared state and wakes nobody. An
    // address released beforehand skips the wait.
    while (!released(address)) {
      timer.expires_after(std::chrono::milliseconds(1));
      co_await timer.async_wait(asio::use_awaitable);
    }
    count.done = true;
    // A failure is an answer too: done is already set, so it does not count as aborted.
    if (address.starts_with("bad")) co_return std::string("no response from server");
    qlm_core::a2s::ServerInfo info;
    info.name = "srv " + address;
    info.map = address.starts_with("nomap") ? "" : "de_dust2";
    info.players = 5;
    info.max_players = 16;
    info.bots = 1;
    co_return qlm_core::a2s::InfoAnswer{info, 12.5};
  }

  void release(const std::string& address) {
    std::lock_guard lock(mutex_);
    released_.insert(address);
  }
  // Also covers addresses that are asked for later.
  void release_all() {
    std::lock_guard lock(mutex_);
    all_ = true;
  }
  std::vector<std::string> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  std::size_t aborted() const {
    std::lock_guard lock(mutex_);
    return aborted_;
  }
  // The most queries in flight at once, in total and for one host.
  std::pair<std::size_t, std::size_t> max_in_flight() const {
    std::lock_guard lock(mutex_);
    return {max_total_, max_per_host_};
  }

 private:
  bool released(const std::string& address) const {
    std::lock_guard lock(mutex_);
    return all_ || released_.contains(address);
  }

  mutable std::mutex mutex_;
  std::vector<std::string> asked_;
  std::set<std::string> released_;
  bool all_ = false;
  std::size_t answered_ = 0;
  std::size_t aborted_ = 0;
  std::size_t total_ = 0, max_total_ = 0, max_per_host_ = 0;
  std::map<std::string, std::size_t> per_host_;
};

struct Sample {
  std::string address;
  std::uint32_t players, bots, max_players;
  double ping;
  std::int64_t at;
};

// Keeps what it is given in plain vectors without a lock, so read them only when no round can be
// adding to them.
class SpyRecorder : public services::history::Recorder {
 public:
  void sample(std::string_view address, std::uint32_t players, std::uint32_t bots,
              std::uint32_t max_players, double ping_ms, std::int64_t at) override {
    samples.push_back({std::string(address), players, bots, max_players, ping_ms, at});
  }
  // Stored as "address=map". An empty map name is kept as well, so "nomap:1" gives "nomap:1=".
  void map(std::string_view address, std::string_view map_name, std::int64_t) override {
    maps.emplace_back(std::string(address) + "=" + std::string(map_name));
  }
  std::vector<Sample> samples;
  std::vector<std::string> maps;
};

// A runtime, a configuration folder with installed settings, and a spy querier.
class ListFixture : public ::testing::Test {
 protected:
  ListFixture() {
    test_app();
    // Points the settings at the temporary folder and must come before apply_settings(), which
    // saves through them.
    state::settings::init(dir.path());
    state::settings::set_foreground(true);
    settings.batchMs = 20;
    settings.autoRefresh = false;  // the timer tests turn it on
    apply_settings();
  }
  ~ListFixture() override {
    // These are process-wide, so they are dropped here to keep the settings of one test, and its
    // folder, out of the next.
    ui::Global<state::settings::SettingsGlobal>::reset();
    ui::Global<state::settings::Foreground>::reset();
  }

  // ASSERT_TRUE returns from a void function, so it cannot stand in the constructor itself. A
  // failure leaves this method but not the test that called it.
  void apply_settings() { ASSERT_TRUE(state::settings::save(settings).ok()); }

  // A second of the refresh timer lasts 5 ms here, so an interval of 4 takes 20 ms. The clock
  // reads the wall member at each call, so a test can move it later. It captures the fixture,
  // which therefore has to outlive the list. Without the spy the querier stays at its default and
  // queries go to real sockets.
  state::servers::Env env(bool with_spy = true) {
    state::servers::Env e;
    e.runtime = &runtime;
    e.recorder = recorder;
    e.second = std::chrono::milliseconds(5);
    e.wall_seconds = [this] { return wall; };
    e.log_rounds = false;
    e.demo_time_scale = 0.01;
    if (with_spy) {
      e.querier = [spy = spy](const persist::settings::Settings&) { return spy; };
    }
    return e;
  }

  void write_servers(const std::vector<std::string>& addresses) {
    dir.write("servers.json", test_support::servers_json(addresses));
  }

  bool wait_idle(state::servers::ServerListState& list) {
    return pump_until([&] { return !list.running(); });
  }

  // Declared before the runtime, so it is destroyed after it and the folder is still there while
  // the runtime shuts down.
  fakes::TempFolder dir;
  qlm_core::runtime::Runtime runtime;
  persist::settings::Settings settings;
  std::shared_ptr<SpyQuerier> spy = std::make_shared<SpyQuerier>();
  std::shared_ptr<SpyRecorder> recorder = std::make_shared<SpyRecorder>();
  // The time stamped on answers, in seconds. Tests compare against this 1000.
  std::int64_t wall = 1000;
};

}  // namespace servers_test
