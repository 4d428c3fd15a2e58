// The Get log strip in the main window at its default size, at 1000 by 700, at its minimum
// size and with the bottom panel dragged to its minimum height, in the app's own faces: every
// text, field and button of the strip is shown whole, none on top of another, each reachable.
// The pictures at the minimum size go to "screenshots/views/" under the build folder.
#include <QDir>
#include <QFontMetricsF>
#include <QScrollArea>
#include <fstream>

#include "app/startup.h"
#include "bottom_fit.h"
#include "core/runtime/channel.h"
#include "keys/actions.h"
#include "kit/button/button.h"
#include "kit/label/label.h"
#include "kit/style/text_input.h"
#include "kit/text_input/text_input.h"
#include "kit/text_input/text_input_view.h"
#include "panels/bottom/bottom_panel.h"
#include "panels/log/log_panel.h"
#include "panels/server_table/server_table.h"
#include "services/services.h"
#include "shots_querier.h"
#include "state/logs/logs_state.h"
#include "state/rcon/rcon_state.h"
#include "support/servers_json.h"
#include "ui/global.h"
#include "workspace_fixture.h"

namespace {

// The strip's texts, fields and buttons that are shown.
std::size_t shown_parts(QWidget* strip) {
  std::size_t n = 0;
  for (auto* w : strip->findChildren<QWidget*>()) {
    const bool part = qobject_cast<kit::label::Label*>(w) ||
                      qobject_cast<kit::button::Button*>(w) ||
                      qobject_cast<kit::text_input::TextInputView*>(w);
    if (part && w->isVisible()) ++n;
  }
  return n;
}

TEST_F(WorkspaceTest, GetLogStripIsReadableAtEverySize) {
  bottom_fit::load_app_fonts();
  const std::string address = "198.51.100.61:27015";
  std::ofstream(dir_ / "servers.json") << test_support::servers_json({address});
  // A log state that can listen: made over the services, and gone with the test.
  ui::Global<state::logs::LogsState>::reset();
  services::ServicesGlobal::set(hub_);
  struct Restore {
    ~Restore() {
      if (ui::Global<state::logs::LogsState>::has())
        ui::Global<state::logs::LogsState>::get().stop();
      ui::Global<state::logs::LogsState>::reset();
      services::ServicesGlobal::reset();
    }
  } restore;
  // The favourite is a documentation address: a stand-in answers for it, and the Log tab
  // is shown before it is selected, so no players or rules query goes out.
  tune_env_ = ShotsQuerier::answer_all;
  auto& ws = make(0);
  ws.resize(app::kDefaultWindowSize);
  act(keys::TabLog::name);
  ws.server_table()->select_only(0);
  QApplication::processEvents();
  auto* panel = ws.bottom_panel()->findChild<panels::log::LogPanel*>();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(panel->isVisible());
  auto* strip = panel->findChild<QWidget*>("logs-confirm");
  auto* body = ws.bottom_panel()->findChild<QScrollArea*>("bottom-scroll");
  // The strip previews the commands for a listening listener.
  panel->toggle_listener();
  ASSERT_TRUE(QTest::qWaitFor([] { return state::logs::LogsState::is_listening(); }, 10000));
  QDir dir(QCoreApplication::applicationDirPath());
  dir.mkpath("screenshots/views");

  const bottom_fit::Size sizes[] = {
      {"default", app::kDefaultWindowSize, false},
      {"1000x700", {1000, 700}, false},
      {"960x600", app::kMinimumWindowSize, false},
      {"default-bottom-min", app::kDefaultWindowSize, true},
  };
  // Without RCON the strip offers "Connect RCON first"; with it, Send.
  auto rcon = state::rcon::RconState::global();
  auto [jobs, receiver] = qlm_core::runtime::make_channel<state::rcon::Job>();
  // Lines arrive while the strip is open; they stay in sight below it.
  std::vector<state::logs::Ingest> lines;
  for (int i = 0; i < 5; ++i) {
    lines.push_back({address, std::nullopt, "12:00:0" + std::to_string(i),
                     "World triggered \"Round_Start\" " + std::to_string(i),
                     state::logs::LineKind::Other});
  }
  state::logs::LogsState::global()->apply_ingest(std::move(lines));
  for (const bool connected : {false, true}) {
    SCOPED_TRACE(connected ? "connected" : "not connected");
    if (connected) {
      auto& session =
          rcon->session_mut({"source:" + address, address, qlm_core::a2s::Engine::Source, false});
      session.state = state::rcon::SessionState::Connected;
      session.jobs = jobs;
      rcon->notify();
    }
    panel->open_confirm();
    panel->target_input()->set_text("192.0.2.10");
    panel->secret_input()->clear();
    // The panel learns its server from the selection's notice: waited for, not counted.
    ASSERT_TRUE(eventually([&] { return panel->preview().size() >= 2; }));
    for (const bottom_fit::Size& size : sizes) {
      SCOPED_TRACE(size.name);
      bottom_fit::lay_out(&ws, ws.split_main(), ws.bottom_panel(), size);
      for (int i = 0; i < 3; ++i) QApplication::processEvents();
      ASSERT_TRUE(strip->isVisible());
      EXPECT_GE(shown_parts(strip), 8u);
      // Every text, field and button of the tab whole, apart, and in sight once scrolled to.
      bottom_fit::expect_whole(panel, body);
      bottom_fit::expect_lines_in_sight(panel, body, ws.bottom_panel());
      // The secret field shows its whole placeholder in the app's face.
      const auto& s = kit::style::kTextInput;
      auto* secret = static_cast<kit::text_input::TextInputView*>(
          panel->secret_input()->focus_handle().widget());
      const QFontMetricsF metrics(secret->text_font());
      EXPECT_GE(secret->width(), metrics.horizontalAdvance(
                                     QString::fromStdString(panel->secret_input()->placeholder())) +
                                     2 * (s.border + s.padding_x));
      if (size.window == app::kMinimumWindowSize) {
        if (body) body->ensureWidgetVisible(strip, 0, 0);
        const QString name = connected ? "log-strip-connected" : "log-strip";
        EXPECT_TRUE(ws.grab().save(dir.filePath("screenshots/views/" + name + "-960.png")));
      }
      if (size.bottom_at_minimum) {
        // Back to the default split.
        auto* handle = ws.split_main()->handle();
        QTest::mouseDClick(handle, Qt::LeftButton, {}, handle->rect().center());
      }
    }
  }
}

}  // namespace
