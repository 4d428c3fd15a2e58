// The Get log strip in the main window at its default size and 1000 px wide: every text,
// field and button of the strip is shown whole, none on top of another. The pictures go to
// "screenshots/views/" under the build folder.
#include <QDir>
#include <QFontMetricsF>
#include <fstream>

#include "app/startup.h"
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
std::vector<QWidget*> parts(QWidget* strip) {
  std::vector<QWidget*> out;
  for (auto* w : strip->findChildren<QWidget*>()) {
    const bool part = qobject_cast<kit::label::Label*>(w) ||
                      qobject_cast<kit::button::Button*>(w) ||
                      qobject_cast<kit::text_input::TextInputView*>(w);
    if (part && w->isVisible()) out.push_back(w);
  }
  return out;
}

void expect_readable(QWidget* strip) {
  ASSERT_TRUE(strip->isVisible());
  // Nothing above the strip (the panel's edge) cuts it.
  EXPECT_EQ(strip->visibleRegion().boundingRect(), strip->rect());
  const auto shown = parts(strip);
  ASSERT_GE(shown.size(), 8u);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    QWidget* a = shown[i];
    const std::string name = a->objectName().toStdString() + " " + a->metaObject()->className() +
                             " " + a->accessibleName().toStdString();
    EXPECT_GE(a->height(), a->sizeHint().height()) << name;
    EXPECT_GE(a->width(), std::min(a->sizeHint().width(), a->minimumSizeHint().width())) << name;
    EXPECT_EQ(a->visibleRegion().boundingRect(), a->rect()) << name;
    const QRect ra(a->mapTo(strip, QPoint(0, 0)), a->size());
    for (std::size_t j = i + 1; j < shown.size(); ++j) {
      QWidget* b = shown[j];
      const QRect rb(b->mapTo(strip, QPoint(0, 0)), b->size());
      EXPECT_FALSE(ra.intersects(rb)) << name << " over " << b->objectName().toStdString() << " "
                                      << b->accessibleName().toStdString();
    }
  }
}

TEST_F(WorkspaceTest, GetLogStripIsReadableAtTheDefaultWindowSizeAndNarrower) {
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
  tune_env_ = [](state::servers::Env& env) {
    env.querier = [](const persist::settings::Settings&) {
      return std::make_shared<ShotsQuerier>(std::map<std::string, ShotsQuerier::Shown>{});
    };
  };
  auto& ws = make(0);
  ws.resize(app::kDefaultWindowSize);
  act(keys::TabLog::name);
  ws.server_table()->select_only(0);
  QApplication::processEvents();
  auto* panel = ws.bottom_panel()->findChild<panels::log::LogPanel*>();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(panel->isVisible());
  auto* strip = panel->findChild<QWidget*>("logs-confirm");
  // The strip previews the commands for a listening listener.
  panel->toggle_listener();
  ASSERT_TRUE(QTest::qWaitFor([] { return state::logs::LogsState::is_listening(); }, 10000));

  // Without RCON the strip offers "Connect RCON first"; with it, Send.
  auto rcon = state::rcon::RconState::global();
  auto [jobs, receiver] = qlm_core::runtime::make_channel<state::rcon::Job>();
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
    // The panel learns its server from the selection's notice: waited for, not counted;
    // then the strip lays out the texts it shows.
    ASSERT_TRUE(eventually([&] { return panel->preview().size() >= 2; }));
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    expect_readable(strip);
    // The secret field shows its whole placeholder.
    const auto& s = kit::style::kTextInput;
    auto* secret = panel->secret_input()->focus_handle().widget();
    const QFontMetricsF metrics(kit::style::mono(12).qfont());
    EXPECT_GE(secret->width(), metrics.horizontalAdvance(
                                   QString::fromStdString(panel->secret_input()->placeholder())) +
                                   2 * (s.border + s.padding_x));
    // The same strip 1000 px wide, then back at the default size.
    QDir dir(QCoreApplication::applicationDirPath());
    dir.mkpath("screenshots/views");
    const QString name = connected ? "log-strip-connected" : "log-strip";
    EXPECT_TRUE(ws.grab().save(dir.filePath("screenshots/views/" + name + ".png")));
    ws.resize(1000, app::kDefaultWindowSize.height());
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    {
      SCOPED_TRACE("1000 px wide");
      expect_readable(strip);
    }
    EXPECT_TRUE(ws.grab().save(dir.filePath("screenshots/views/" + name + "-1000.png")));
    ws.resize(app::kDefaultWindowSize);
  }
}

}  // namespace
