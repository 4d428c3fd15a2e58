#pragma once

#include <QPointer>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/runtime/runtime.h"
#include "fakes/a2s_server.h"
#include "fakes/temp_folder.h"
#include "services/query/querier.h"
#include "services/services.h"
#include "state/browser/browser.h"
#include "state/details/details_state.h"
#include "state/settings/foreground.h"
#include "state/settings/settings.h"
#include "support/instant_querier.h"
#include "support/kit_fixture.h"
#include "support/selection_for_tests.h"
#include "ui/global.h"

namespace details_test {

// The list's own rounds answer at once, so only the details queries reach the fakes.
using test_support::InstantQuerier;

// The state's timer: waits are recorded and run only when the test fires them; firing one
// moves the test's clock to when it was due.
struct ManualWaits {
  using Clock = std::chrono::steady_clock;
  struct Entry {
    std::chrono::milliseconds delay;
    Clock::time_point due;
    QPointer<QObject> context;
    std::function<void()> fire;
  };
  std::vector<Entry> entries;
  Clock::time_point* clock = nullptr;

  std::function<void(std::chrono::milliseconds, QObject*, std::function<void()>)> hook() {
    return [this](std::chrono::milliseconds delay, QObject* context, std::function<void()> fire) {
      const auto at = clock ? *clock : Clock::time_point();
      entries.push_back({delay, at + delay, context, std::move(fire)});
    };
  }
  // Runs the newest live wait `early` before it was due, as a coarse timer may.
  bool fire_early(std::chrono::milliseconds early) {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      if (!it->context) continue;
      if (clock) *clock = std::max(*clock, it->due - early);
      auto fire = std::move(it->fire);
      entries.erase(std::next(it).base());
      fire();
      return true;
    }
    return false;
  }
  // The delays of the waits whose poll still lives.
  std::vector<std::chrono::milliseconds> live() const {
    std::vector<std::chrono::milliseconds> out;
    for (const auto& e : entries)
      if (e.context) out.push_back(e.delay);
    return out;
  }
  // Runs the newest live wait; false when none is live.
  bool fire() { return fire_early(std::chrono::milliseconds(0)); }
  // Runs every wait, live or not, as timers that fire late would.
  void fire_all_stale() {
    auto taken = std::move(entries);
    entries.clear();
    for (auto& e : taken)
      if (!e.context) e.fire();
  }
};

struct Server {
  std::string address;
  const char* engine = "source";
};

// A settings global, a browser over a temporary favourites file and a details state whose
// waits the test runs.
class DetailsTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ::setenv("QLM_NO_KEYCHAIN", "1", 1);
    ::setenv("QLM_STEAM_API_BASE", "http://127.0.0.1:9", 1);
    hub = services::Services::with_runtime(std::make_unique<qlm_core::runtime::Runtime>());
    settings.batchMs = 5;
    settings.autoRefresh = false;
    settings.queryRetries = 0;
    // Long enough for a big split reply on a busy machine; tests of a silent server shorten it.
    settings.detailsTimeoutMs = 3000;
    state::settings::init(dir.path());
    ASSERT_TRUE(state::settings::save(settings).ok());
  }
  void TearDown() override {
    details.reset();
    browser.reset();
    ::unsetenv("QLM_NO_KEYCHAIN");
    ::unsetenv("QLM_STEAM_API_BASE");
    ui::Global<state::settings::SettingsGlobal>::reset();
    ui::Global<state::settings::Foreground>::reset();
  }

  void open(const std::vector<Server>& servers, std::uint32_t demo_rows = 0) {
    std::string text = "{\n  \"version\": 2,\n  \"servers\": [";
    for (std::size_t i = 0; i < servers.size(); ++i) {
      text += (i ? ",\n" : "\n") + std::string("    {\"address\": \"") + servers[i].address +
              "\", \"engine\": \"" + servers[i].engine + "\"}";
    }
    dir.write("servers.json", text + "\n  ]\n}\n");
    state::servers::Env env;
    env.runtime = &hub->runtime();
    env.second = std::chrono::milliseconds(5);
    env.log_rounds = false;
    env.demo_time_scale = 0;
    env.querier = [](const persist::settings::Settings&) {
      return std::make_shared<InstantQuerier>();
    };
    browser = std::make_unique<state::browser::Browser>(env, nullptr, dir.path(), demo_rows,
                                                        state::browser::SourceTab::Favorites);
    auto& fav = browser->list(state::browser::SourceTab::Favorites);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fav.running(); }, 5000));
    state::details::DetailsEnv denv;
    denv.services = hub;
    waits.clock = &now;
    denv.wait = waits.hook();
    denv.now = [this] { return now; };
    details = std::make_unique<state::details::DetailsState>(browser.get(), denv);
  }

  void select(const std::string& address) { browser->select_address(address); }
  // A browser over this one server, focused, with the details shown: the first wait is due.
  void show(const std::string& address, const char* engine = "source") {
    open({{address, engine}});
    select(address);
    details->set_visible(true);
  }
  void select_none() {
    auto& fav = browser->list(state::browser::SourceTab::Favorites);
    model::list::SelectionForTests::reset(fav.list());
    fav.notify();
  }
  void save_settings() { ASSERT_TRUE(state::settings::save(settings).ok()); }

  bool loaded() const {
    return std::holds_alternative<state::details::load::Loaded>(details->load());
  }
  std::string failed() const {
    auto* f = std::get_if<state::details::load::Failed>(&details->load());
    return f ? f->text : std::string();
  }
  bool wait_for(const std::function<bool()>& done, int ms = 5000) {
    return QTest::qWaitFor(done, ms);
  }

  fakes::TempFolder dir;
  std::shared_ptr<services::Services> hub;
  persist::settings::Settings settings;
  std::unique_ptr<state::browser::Browser> browser;
  std::unique_ptr<state::details::DetailsState> details;
  ManualWaits waits;
  std::chrono::steady_clock::time_point now =
      std::chrono::steady_clock::time_point(std::chrono::hours(1));
};

// Queries the fake received: information requests without a challenge, the first of each.
inline std::size_t info_requests(const fakes::A2sServer& server) {
  std::size_t n = 0;
  for (const auto& d : server.received())
    if (d.size() == 25 && d[4] == 0x54) ++n;
  return n;
}

}  // namespace details_test
