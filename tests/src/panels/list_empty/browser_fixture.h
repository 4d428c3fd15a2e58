/*
 * Gives tests a window and a Browser over a temporary folder in which settings and favourites are
 * written before the Browser is built. A derived class overrides favorites() to choose the
 * addresses, and SetUp() returns only when their first query round has ended, so tests begin with
 * a quiet list.
 */
#pragma once

#include <QTest>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/runtime/runtime.h"
#include "fakes/temp_folder.h"
#include "services/query/querier.h"
#include "state/browser/browser.h"
#include "state/settings/foreground.h"
#include "state/settings/settings.h"
#include "support/instant_querier.h"
#include "support/kit_fixture.h"
#include "ui/global.h"

namespace list_empty_test {

using test_support::InstantQuerier;

// A window (kit fixture) with a Browser over a temporary configuration folder whose
// favourites are `favorites()`.
class BrowserWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The Steam key stays in memory: no test touches the user's keychain.
    ::setenv("QLM_NO_KEYCHAIN", "1", 1);
    // Steam requests go to a closed loopback port.
    ::setenv("QLM_STEAM_API_BASE", "http://127.0.0.1:9", 1);
    // Each separator goes before an entry, except the first, so an empty list still gives a valid
    // array. Addresses are inserted as they are and must not need JSON escaping.
    std::string text = "{\n  \"version\": 2,\n  \"servers\": [";
    const auto addresses = favorites();
    for (std::size_t i = 0; i < addresses.size(); ++i) {
      text += (i ? ",\n" : "\n") + std::string("    {\"address\": \"") + addresses[i] +
              "\", \"engine\": \"source\"}";
    }
    dir.write("servers.json", text + "\n  ]\n}\n");
    persist::settings::Settings settings;
    settings.batchMs = 5;
    settings.autoRefresh = false;
    settings.viewedAfterSec = 4;
    // The settings folder has to be set before save(), and the saved values must be there before
    // the Browser starts.
    state::settings::init(dir.path());
    ASSERT_TRUE(state::settings::save(settings).ok());
    state::servers::Env env;
    env.runtime = &runtime;
    env.second = std::chrono::milliseconds(5);
    env.log_rounds = false;
    env.querier = [](const persist::settings::Settings&) {
      return std::make_shared<InstantQuerier>();
    };
    browser = std::make_unique<state::browser::Browser>(env, nullptr, dir.path(), 0,
                                                        state::browser::SourceTab::Favorites);
    // Without favourites there is no round to wait for.
    if (!addresses.empty()) {
      auto& fav = browser->list(state::browser::SourceTab::Favorites);
      ASSERT_TRUE(QTest::qWaitFor([&] { return !fav.running(); }, 5000));
    }
  }
  // The browser goes first, since it was given a plain pointer to the runtime and works with the
  // settings reset below.
  void TearDown() override {
    browser.reset();
    ::unsetenv("QLM_NO_KEYCHAIN");
    ::unsetenv("QLM_STEAM_API_BASE");
    ui::Global<state::settings::SettingsGlobal>::reset();
    ui::Global<state::settings::Foreground>::reset();
  }
  virtual std::vector<std::string> favorites() const { return {}; }

  fakes::TempFolder dir;
  qlm_core::runtime::Runtime runtime;
  std::unique_ptr<state::browser::Browser> browser;
};

}  // namespace list_empty_test
