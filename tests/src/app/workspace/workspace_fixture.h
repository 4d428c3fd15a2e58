#pragma once

#include <gtest/gtest.h>
#include <unistd.h>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/workspace.h"
#include "app_fixture.h"
#include "keys/actions.h"
#include "keys/bindings.h"
#include "panels/server_table/server_table.h"
#include "perf/probe.h"
#include "services/services.h"
#include "shots_querier.h"
#include "state/servers/server_list_state.h"
#include "support/servers_json.h"
#include "ui/action.h"
#include "ui/dispatcher.h"
#include "ui/overlay.h"

using namespace std::chrono_literals;
using app::DialogId;

// A widget's rectangle in its window's coordinates.
inline QRect in_window(const QWidget* w) {
  return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

// A workspace over demo rows in a fresh configuration folder, with stand-in dialogs.
class WorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("ws-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    keys::install_bindings();
  }
  void TearDown() override {
    workspace_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Dialogs are plain widgets with one text field, named after what opened them.
  app::Workspace& make(std::uint32_t demo_rows = 40, app::DialogFactory real_dialogs = {}) {
    app::WorkspaceOptions options;
    options.layout_delay = 5ms;
    options.dialogs = [this](const app::DialogRequest& request, QWidget* layer) -> QWidget* {
      opened_.push_back(request);
      auto* dialog = new QWidget(layer);
      dialog->setObjectName(QString("dialog-%1").arg(static_cast<int>(request.id)));
      auto* field = new QLineEdit(dialog);
      field->setObjectName("field");
      dialog->show();
      field->setFocus();
      return dialog;
    };
    if (real_dialogs) options.dialogs = std::move(real_dialogs);
    if (tune_options) tune_options(options);
    options.tune_env = [this](state::servers::Env& env) {
      env.second = 5ms;
      env.log_rounds = false;
      env.demo_time_scale = 0.01;
      if (tune_env_) tune_env_(env);
    };
    // Each window starts as a fresh run does, before any key: the pointer's modality, so no
    // focus ring is drawn until a key is pressed.
    if (auto* dispatcher = ui::Dispatcher::instance()) dispatcher->set_keyboard_modality(false);
    workspace_ = std::make_unique<app::Workspace>(hub_, dir_, demo_rows, probe_, options);
    ui::OverlayLayer::install(workspace_.get());
    workspace_->resize(1200, 800);
    workspace_->show();
    workspace_->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(workspace_.get()));
    return *workspace_;
  }

  void act(std::string_view name) { ASSERT_TRUE(ui::dispatch(QApplication::focusWidget(), name)); }

  // One favourite at `address`, answered by the stand-in querier and selected, with the RCON
  // tab shown first: Players and Rules would ask the server itself.
  app::Workspace& make_console_favourite(const std::string& address) {
    std::ofstream(dir_ / "servers.json") << test_support::servers_json({address});
    tune_env_ = ShotsQuerier::answer_all;
    auto& ws = make(0);
    act(keys::TabConsole::name);
    ws.server_table()->select_only(0);
    return ws;
  }
  QString open_dialog_name() const {
    auto* d = workspace_->dialog_host()->dialog();
    return d ? d->objectName() : QString();
  }

  std::filesystem::path dir_;
  std::shared_ptr<services::Services> hub_ =
      services::Services::with_runtime(std::make_unique<qlm_core::runtime::Runtime>());
  std::shared_ptr<perf::Probe> probe_;  // set before make() to run the perf harness
  std::function<void(app::WorkspaceOptions&)> tune_options;  // set before make()
  std::unique_ptr<app::Workspace> workspace_;
  std::vector<app::DialogRequest> opened_;
  std::function<void(state::servers::Env&)> tune_env_;  // more tuning, e.g. a fake querier
};
