#pragma once

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/runtime/runtime.h"
#include "fakes/http_server.h"
#include "fakes/temp_folder.h"
#include "kit/menu/context_menu.h"
#include "panels/source_strip/source_strip.h"
#include "persist/settings/settings.h"
#include "state/browser/browser.h"
#include "state/settings/foreground.h"
#include "state/settings/settings.h"
#include "support/instant_querier.h"
#include "support/kit_fixture.h"
#include "support/servers_json.h"
#include "ui/global.h"

namespace strip_test {

using panels::source_strip::Element;
using panels::source_strip::SourceStrip;
using panels::source_strip::StripAccess;
using panels::source_strip::StripMenu;
using state::browser::Browser;
using state::browser::SourceTab;

// Every server is offline at once: rounds end without waiting on the network.
using test_support::SilentQuerier;

// What the access seam's stand-ins were asked to do.
struct Calls {
  std::vector<std::string> saved;
  int removed = 0;
  int checks = 0;
  int cleared = 0;
  std::vector<std::string> selected;
  std::vector<QUrl> opened;
};

// A shown window with an overlay layer, a browser over a temporary folder and the strip.
class StripTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The Steam key stays in this process: no keychain is touched.
    ::setenv("QLM_NO_KEYCHAIN", "1", 1);
    // Steam is a local fake that refuses every key.
    steam.on_any(
        [](const fakes::HttpRequest&) { return std::optional(fakes::HttpReply::json("{}", 403)); });
    ::setenv("QLM_STEAM_API_BASE", steam.url("/").c_str(), 1);
    state::settings::init(dir.path());
    state::settings::set_foreground(true);
    settings.batchMs = 20;
    settings.autoRefresh = false;
    ASSERT_TRUE(state::settings::save(settings).ok());
  }
  void TearDown() override {
    delete strip;
    strip = nullptr;
    browser.reset();
    ui::Global<state::settings::SettingsGlobal>::reset();
    ui::Global<state::settings::Foreground>::reset();
    ::unsetenv("QLM_STEAM_API_BASE");
  }

  void write_favorites(const std::vector<std::string>& addresses) {
    dir.write("servers.json", test_support::servers_json(addresses));
  }

  state::servers::Env env() {
    state::servers::Env e;
    e.runtime = &runtime;
    e.second = std::chrono::milliseconds(5);
    e.wall_seconds = [] { return std::int64_t{1000}; };
    e.log_rounds = false;
    auto querier = std::make_shared<SilentQuerier>();
    e.querier = [querier](const persist::settings::Settings&) { return querier; };
    return e;
  }

  // The browser (made on first use) and the strip in the window, with stand-ins of the
  // browser's key, listing and history operations recording into `calls`; `adjust`
  // replaces members after that.
  SourceStrip& make(std::function<void(StripAccess&)> adjust = {}) {
    return make_with([&](StripAccess& access) {
      stand_ins(access);
      if (adjust) adjust(access);
    });
  }

  // The strip on the browser's own operations; only the URL opener is recorded.
  SourceStrip& make_real() {
    return make_with([this](StripAccess& access) {
      access.open_url = [this](const QUrl& url) { calls.opened.push_back(url); };
    });
  }

  SourceStrip& make_with(const std::function<void(StripAccess&)>& adjust) {
    if (!browser) {
      browser = std::make_unique<Browser>(env(), nullptr, dir.path(), 0, SourceTab::Favorites);
    }
    auto access = panels::source_strip::browser_access(*browser);
    adjust(access);
    strip = new SourceStrip(*browser, std::move(access), &window);
    strip->setGeometry(0, 100, 1180, 28);
    window.resize(1200, 600);
    strip->show();
    settle();
    return *strip;
  }

  void stand_ins(StripAccess& access) {
    access.save_key = [this](std::string key) { calls.saved.push_back(std::move(key)); };
    access.remove_key = [this] { ++calls.removed; };
    access.check_listing = [this] { ++calls.checks; };
    access.clear_history = [this] { ++calls.cleared; };
    access.select_address = [this](const std::string& a) { calls.selected.push_back(a); };
    access.open_url = [this](const QUrl& url) { calls.opened.push_back(url); };
  }

  // Runs the event loop until `done` holds or 30 seconds pass (only ends a hung test).
  template <typename F>
  static bool pump_until(F done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      QThread::msleep(1);
    }
    return true;
  }

  // Clicks the element's widget in its middle.
  void click(Element e) {
    QWidget* w = strip->element(e);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isVisible());
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    settle();
  }

  // In the open menu, moves the highlight with Down to the entry labelled `label` and
  // confirms it with Return, as the user would.
  static void choose(kit::menu::ContextMenu* menu, const QString& label) {
    ASSERT_NE(menu, nullptr);
    std::optional<std::size_t> index;
    for (std::size_t i = 0; i < menu->items().size(); ++i) {
      if (menu->items()[i].label == label) index = i;
    }
    ASSERT_TRUE(index) << label.toStdString();
    for (std::size_t step = 0; step <= menu->items().size() && menu->highlighted() != index;
         ++step) {
      key(Qt::Key_Down);
    }
    ASSERT_EQ(menu->highlighted(), index);
    key(Qt::Key_Return);
    settle();
  }

  // Types text into the focused widget.
  static void type(const QString& text) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClicks(target, text);
  }

  std::vector<QString> labels(kit::menu::ContextMenu* menu) const {
    std::vector<QString> out;
    for (const auto& item : menu->items()) out.push_back(item.label);
    return out;
  }

  fakes::HttpServer steam;
  fakes::TempFolder dir;
  qlm_core::runtime::Runtime runtime;
  persist::settings::Settings settings;
  std::unique_ptr<Browser> browser;
  SourceStrip* strip = nullptr;
  Calls calls;
};

}  // namespace strip_test
