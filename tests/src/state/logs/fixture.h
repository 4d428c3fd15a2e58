/*
 * Gives the logs tests a temporary folder, a real services runtime and a place for one LogsState
 * whose events and change signals are recorded. A test builds the state with make() and then turns
 * the Qt event loop with pump() or pump_until(), because work done on the runtime shows in the
 * state only after that. The free functions at the end build parsed log lines without a network.
 */
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "fakes/temp_folder.h"
#include "services/services.h"
#include "state/logs/logs_state.h"
#include "state/settings/settings.h"
#include "support/core_app.h"
#include "ui/global.h"

namespace logs_test {

inline QCoreApplication& test_app() {
  return core_app();
}

// Runs the event loop until `done` holds or `limit` passes; gives whether it held.
template <typename F>
bool pump_until(F done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the clock, so one that already holds returns at once without
  // handling an event.
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QThread::msleep(1);
  }
  return true;
}

// For checks that nothing more happens, where there is no condition to wait for. Several passes
// let an event that posts another one settle.
inline void pump() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

class LogsFixture : public testing::Test {
 protected:
  LogsFixture() { test_app(); }
  // The state goes first, while the hub, the folder and the receiver still exist. The globals are
  // cleared so that the next test does not inherit them.
  ~LogsFixture() override {
    logs.reset();
    ui::Global<state::logs::LogsState>::reset();
    ui::Global<state::settings::SettingsGlobal>::reset();
  }

  std::unique_ptr<state::logs::LogsState> make(state::logs::LogsOptions options = quick()) {
    auto made = std::make_unique<state::logs::LogsState>(hub, dir.path(), options);
    // Both callbacks capture the fixture, so the state made here must not outlive it.
    made->events().subscribe(&receiver,
                             [this](const state::logs::LogsEvent& e) { events.push_back(e); });
    QObject::connect(made.get(), &ui::Entity::changed, [this] { ++notes; });
    return made;
  }
  static state::logs::LogsOptions quick() {
    state::logs::LogsOptions o;
    o.drain_delay = std::chrono::milliseconds(20);
    o.stats_period = std::chrono::milliseconds(20);
    o.lookup_limit = std::chrono::milliseconds(500);
    return o;
  }
  void set_log_lines(std::uint32_t lines) {
    // Loads the settings from the test's own folder, and only once, so a second call keeps what
    // the first one saved.
    if (!ui::Global<state::settings::SettingsGlobal>::has()) state::settings::init(dir.path());
    auto s = ui::Global<state::settings::SettingsGlobal>::get().settings();
    s.logLines = lines;
    ASSERT_TRUE(state::settings::save(s).ok());
  }

  // Declared first and so destroyed last, after the hub.
  fakes::TempFolder dir;
  std::shared_ptr<services::Services> hub =
      services::Services::with_runtime(std::make_unique<qlm_core::runtime::Runtime>());
  QObject receiver;
  std::vector<state::logs::LogsEvent> events;
  int notes = 0;
  std::unique_ptr<state::logs::LogsState> logs;
};

// A log line of server `server` with text `text`; chat when `name` is given.
inline state::logs::Ingest line(const std::string& server, const std::string& text,
                                std::optional<std::string> name = std::nullopt) {
  state::logs::Ingest in;
  in.server = server;
  in.time = "12:00:00";
  in.text = text;
  // The chat line carries 12:00:01 and the row 12:00:00, so a test can tell which of the two it is
  // looking at.
  if (name) {
    in.kind = state::logs::LineKind::Say;
    in.chat =
        state::logs::ChatLine{"12:00:01", *name, text, state::logs::ChatOrigin::Server, false};
  }
  return in;
}

inline std::vector<state::logs::Ingest> lines(const std::string& server, int n) {
  std::vector<state::logs::Ingest> out;
  for (int i = 0; i < n; ++i) out.push_back(line(server, "line " + std::to_string(i)));
  return out;
}

}  // namespace logs_test
