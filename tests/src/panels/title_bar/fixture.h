/*
 * Builds a real title bar over a real browser and settings store, with the servers, window calls
 * and actions replaced by recorded or scripted ones. SetUp writes settings and a server list into
 * a temporary folder, then creates the browser from them; a test calls make() to put the bar on
 * the window and drives it with click(), type() and set_width(). What the bar does comes back
 * through two string lists, dispatched for actions and window_calls for window operations. Queries
 * hang until the gate in querier opens, so a test decides when a refresh round may end.
 */
#pragma once

#include "support/eventually.h"

#include <QTimer>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/runtime/runtime.h"
#include "fakes/temp_folder.h"
#include "icons/icons.h"
#include "panels/title_bar/title_bar.h"
#include "state/browser/browser.h"
#include "state/settings/foreground.h"
#include "state/settings/settings.h"
#include "support/kit_fixture.h"
#include "ui/action.h"
#include "ui/global.h"

namespace title_bar_test {

using panels::title_bar::TitleBar;
using panels::title_bar::TitleBarOptions;
using state::browser::Browser;
using state::browser::SourceTab;

// Answers every query once the gate is open; until then the round keeps running.
class GateQuerier : public services::query::Querier {
 public:
  asio::awaitable<services::query::QueryResult> query(std::string, qlm_core::a2s::Engine) override {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    // Polling with a 1 ms timer suspends the coroutine instead of blocking its executor, so other
    // work there goes on while the gate is shut.
    while (!open) {
      timer.expires_after(std::chrono::milliseconds(1));
      co_await timer.async_wait(asio::use_awaitable);
    }
    qlm_core::a2s::ServerInfo info;
    info.name = "srv";
    info.map = "de_dust2";
    info.max_players = 16;
    co_return qlm_core::a2s::InfoAnswer{info, 12.0};
  }
  // Atomic because the test body sets it while a query coroutine may be reading it.
  std::atomic<bool> open{false};
};

// A window with the default bindings, a browser over favourites in three groups (plus one
// server without a group), and the title bar across the window's top.
class TitleBarTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    state::settings::init(dir.path());
    state::settings::set_foreground(true);
    auto settings = state::settings::current_settings();
    settings.autoRefresh = false;
    settings.batchMs = 10;
    ASSERT_TRUE(state::settings::save(settings).ok());
    // Must be on disk before the browser is built from the same folder. The groups stand out of
    // alphabetical order, so a sorted select proves sorting, and Beta has a single server, so
    // moving that one makes the group vanish.
    dir.write("servers.json", R"({"version": 2, "servers": [
      {"address": "127.0.0.1:27001", "engine": "source", "group": "Beta"},
      {"address": "127.0.0.1:27002", "engine": "source", "group": "Alpha"},
      {"address": "127.0.0.1:27003", "engine": "source", "group": "Gamma"},
      {"address": "127.0.0.1:27004", "engine": "source"}]})");
    state::servers::Env env;
    env.runtime = &runtime;
    env.second = std::chrono::milliseconds(5);
    env.log_rounds = false;
    // The lambda holds its own shared_ptr to the one querier, whatever settings it is given, so
    // opening the gate releases the queries the browser has started.
    env.querier = [q = querier](const persist::settings::Settings&) { return q; };
    browser = std::make_unique<Browser>(env, nullptr, dir.path(), 0, SourceTab::Favorites);
    for (auto* action :
         {"qlm::AddServer", "qlm::BatchAdd", "qlm::OpenSettings", "qlm::Refresh",
          "dialogs::ImportQtSettings", "dialogs::ImportQtHistory", "dialogs::OpenMasters",
          "qlm::SourceInternet", "update::CheckForUpdates"}) {
      ui::on_action(&window, action, [this, action] {
        dispatched.emplace_back(action);
        return true;
      });
    }
  }

  void TearDown() override {
    // Order matters: the gate opens first so that waiting queries can finish, then the bar goes,
    // because it holds a plain pointer to the browser. If SetUp stopped at its assertion, bar and
    // browser are still null and both steps do nothing.
    querier->open = true;
    delete bar;
    bar = nullptr;
    browser.reset();
    ui::Global<state::settings::SettingsGlobal>::reset();
    ui::Global<state::settings::Foreground>::reset();
  }

  TitleBar* make(int width = 1400, TitleBarOptions options = {}) {
    if (!options.window) options.window = recorder();
    bar = new TitleBar(browser.get(), icons, &window, std::move(options));
    bar->show();
    set_width(width);
    return bar;
  }

  void set_width(int width) {
    window.resize(width, 600);
    bar->setGeometry(0, 0, width, bar->sizeHint().height());
    // Two passes: the first handles the resize, the second the extra layout that is deferred once
    // the button cluster has been measured.
    settle();
    settle();
  }

  panels::title_bar::WindowActions recorder() {
    panels::title_bar::WindowActions a;
    a.start_move = [this](QWidget*) { window_calls.emplace_back("move"); };
    a.double_click = [this](QWidget*) { window_calls.emplace_back("double-click"); };
    a.minimise = [this](QWidget*) { window_calls.emplace_back("minimise"); };
    a.toggle_maximise = [this](QWidget*) { window_calls.emplace_back("maximise"); };
    a.close = [this](QWidget*) { window_calls.emplace_back("close"); };
    return a;
  }

  void click(QWidget* w) {
    // A failed assertion here leaves click() alone; the calling test runs on.
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton);
    settle();
  }
  void type(const QString& text) {
    for (QChar c : text) {
      // The focused widget is looked up for each key, so something must have focus before the
      // first one, and a key that moves focus redirects the rest.
      QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
      settle();
    }
  }

  fakes::TempFolder dir;
  qlm_core::runtime::Runtime runtime;
  std::shared_ptr<GateQuerier> querier = std::make_shared<GateQuerier>();
  std::shared_ptr<const icons::Icons> icons = [] {
    const char* source = std::getenv("TARVIK_SOURCE_DIR");
    return std::make_shared<icons::Icons>(
        source ? icons::Icons::load_from(std::filesystem::path(source) / "assets")
               : icons::Icons::load());
  }();
  std::unique_ptr<Browser> browser;
  TitleBar* bar = nullptr;
  std::vector<std::string> dispatched;
  std::vector<std::string> window_calls;
};

}  // namespace title_bar_test
