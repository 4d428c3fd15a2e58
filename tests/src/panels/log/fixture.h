/*
 * Gives the tests of the log, chat and RCON tabs a window, a browser, RCON and log states and
 * local fake servers to talk to. SetUp builds the states but no view: a test makes its panel and
 * hands it to show, and from then on find, click and type_into work on that panel. Network replies
 * and state changes arrive through the Qt event loop, so helpers settle after acting and
 * pump_until waits for results. The panels hold pointers into the browser and the log state, which
 * fixes the order of teardown.
 */
#pragma once

#include <QThread>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "core/runtime/runtime.h"
#include "fakes/log_sender.h"
#include "fakes/rcon_goldsrc_server.h"
#include "fakes/rcon_source_server.h"
#include "fakes/temp_folder.h"
#include "fakes/upnp_gateway.h"
#include "kit/button/button.h"
#include "kit/checkbox/checkbox.h"
#include "persist/layout/layout.h"
#include "services/query/querier.h"
#include "services/services.h"
#include "state/browser/browser.h"
#include "state/logs/logs_state.h"
#include "state/rcon/password_store.h"
#include "state/rcon/rcon_state.h"
#include "support/instant_querier.h"
#include "support/kit_fixture.h"
#include "support/servers_json.h"
#include "ui/global.h"

namespace views_test {

// Both fake RCON servers are built with this password and connect_rcon logs in with it, so the
// logins match.
inline constexpr const char* kPassword = "views-pw";

using test_support::SilentQuerier;

// Runs the Qt event loop until `done` holds and returns false after 30 seconds. `done` is tested
// before the deadline, so it runs at least once and a result that arrives in the last round still
// counts. The one-millisecond sleep keeps the loop from using a whole core.
template <typename F>
bool pump_until(F done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QThread::msleep(1);
  }
  return true;
}

inline std::string text_of(const asio::ip::udp::endpoint& at) {
  return "127.0.0.1:" + std::to_string(at.port());
}

// A window with a browser over four favourites (a log sender, a Source and a GoldSrc RCON
// server, and one never contacted), the RCON state and a log state of their own, and one
// demo row.
class ViewsTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    hub = services::Services::with_runtime(std::make_unique<qlm_core::runtime::Runtime>());
    // The global must be set before the next statement reads it back; TearDown resets it so that
    // the next test does not inherit this state.
    ui::Global<state::rcon::RconState>::set(std::make_shared<state::rcon::RconState>(
        hub, std::make_shared<state::rcon::MemoryStore>()));
    rcon = state::rcon::RconState::global();
    rcon->set_limits(5000, std::chrono::seconds(5), std::chrono::seconds(120));
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the browser is built over the same folder.
    std::ofstream(dir / "servers.json")
        << test_support::servers_json_engines({{sender_address(), "source"},
                                               {source.address(), "source"},
                                               {goldsrc.address(), "goldsrc"},
                                               {"198.51.100.77:27015", "source"}});
    state::servers::Env env;
    env.runtime = &hub->runtime();
    env.log_rounds = false;
    auto querier = std::make_shared<SilentQuerier>();
    // Returns the one shared querier on each call, whatever the settings are.
    env.querier = [querier](const persist::settings::Settings&) { return querier; };
    browser = std::make_unique<state::browser::Browser>(env, nullptr, dir.path(), 1,
                                                        state::browser::SourceTab::Favorites);
    // Needs the browser, whose favourites list the log state watches.
    make_logs(quick_options());
    // 460 is the 80 pixels above the view plus the 380 that show gives it.
    window.resize(1000, 460);
  }
  static state::logs::LogsOptions quick_options() {
    state::logs::LogsOptions options;
    options.drain_delay = std::chrono::milliseconds(20);
    options.stats_period = std::chrono::milliseconds(20);
    return options;
  }
  // UPnP through `gateway` instead of a search.
  static state::logs::LogsOptions gateway_options(const fakes::UpnpGateway& gateway) {
    auto options = quick_options();
    options.discover.location = gateway.location();
    options.discover.timings.search = std::chrono::seconds(3);
    options.discover.timings.search_limit = std::chrono::seconds(3);
    options.discover.timings.call = std::chrono::seconds(3);
    return options;
  }
  // A log state of its own for the view made next (the current view goes).
  void make_logs(state::logs::LogsOptions options) {
    delete view;
    view = nullptr;
    logs = std::make_shared<state::logs::LogsState>(hub, dir.path(), options);
    logs->watch_favorites(&browser->list(persist::layout::SourceTab::Favorites));
  }
  // The order matters: the view goes while the browser and logs it points to still exist, and the
  // log state stops before the browser whose favourites it watches. `logs` is null if SetUp ended
  // before make_logs.
  void TearDown() override {
    delete view;
    if (logs) logs->stop();
    browser.reset();
    logs.reset();
    ui::Global<state::rcon::RconState>::reset();
  }

  // The view under test, shown below the two focus fields of the window.
  void show(QWidget* made) {
    view = made;
    // setParent hands the widget to the window and also hides it, so show() has to follow. An
    // earlier view is not deleted here.
    view->setParent(&window);
    view->setGeometry(0, 80, 1000, 380);
    view->show();
    settle();
  }
  std::string sender_address() const { return text_of(sender.local()); }

  template <typename T = QWidget>
  T* find(const QString& id) const {
    return view->findChild<T*>(id);
  }
  kit::button::Button* button(const char* id) const { return find<kit::button::Button>(id); }
  QWidget* input(const char* label) const {
    return view->findChild<QWidget*>(QStringLiteral("input-%1").arg(label));
  }
  void click(QWidget* w) {
    // A failed ASSERT leaves this helper but not the test that called it; the test goes on with
    // its next line.
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isVisible()) << w->objectName().toStdString();
    QTest::mouseClick(w, Qt::LeftButton);
    settle();
  }
  void click(const char* id) { click(find(id)); }
  // Focuses a field with the mouse, empties it and types, as the user would.
  void type_into(const char* label, const QString& text) {
    QWidget* w = input(label);
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton);
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w, Qt::Key_Backspace);
    // An empty text leaves the field cleared. Text that is not ASCII has to be pasted instead.
    QTest::keyClicks(w, text);
    settle();
    settle();
  }
  void press(int k, Qt::KeyboardModifiers mods = {}) {
    key(k, mods);
    settle();
    settle();
  }
  void select(const std::string& address) {
    browser->select_address(address);
    settle();
  }
  void select_demo() {
    auto& list = browser->active_list().list();
    for (std::size_t i = 0; i < list.entries().size(); ++i) {
      // There is no break, so with several demo rows the last one would win; without one the focus
      // stays where it was.
      if (list.entries()[i].demo) list.focus_entry(i);
    }
    // The list was changed directly, so observers learn of it only through this call.
    browser->notify();
    settle();
  }
  void start_listener() {
    logs->start();
    ASSERT_TRUE(pump_until(
        [&] { return logs->listener_state() == state::logs::ListenerState::Listening; }));
    settle();
  }
  // Logs in to the selected server, which must be at `address`.
  void connect_rcon(const std::string& address) {
    auto selected = state::rcon::ServerRef::selected(*browser);
    ASSERT_TRUE(selected);
    ASSERT_EQ(selected->address, address);
    rcon->connect(*selected, kPassword, false);
    ASSERT_TRUE(pump_until([&] {
      // Looked up afresh in each round, since there may be no session yet. Waiting for no pending
      // commands and no status in flight keeps the automatic traffic out of the way of what the
      // test sends next.
      const auto* s = rcon->session(selected->id);
      return s && s->state == state::rcon::SessionState::Connected && s->pending == 0 &&
             !s->status_in_flight;
    }));
    settle();
  }
  void grab(const char* name) {
    // Without the variable the image lands in the working directory: "chat_off" becomes
    // "./logs_views_chat_off.png".
    const char* build = std::getenv("TARVIK_BUILD_DIR");
    window.grab().save(QString::fromUtf8(build ? build : ".") + "/logs_views_" + name + ".png");
  }

  // Members are destroyed in reverse order, so the fake servers and the folder outlive the
  // services and states that use them.
  fakes::LogSender sender;
  fakes::RconSourceServer source{kPassword};
  fakes::RconGoldSrcServer goldsrc{kPassword};
  fakes::TempFolder dir;
  std::shared_ptr<services::Services> hub;
  std::shared_ptr<state::rcon::RconState> rcon;
  std::unique_ptr<state::browser::Browser> browser;
  std::shared_ptr<state::logs::LogsState> logs;
  QWidget* view = nullptr;
};

}  // namespace views_test
