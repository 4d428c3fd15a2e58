// Space and Enter released on a focused drop-down open its list, as a click does, in the
// window's bars and in the dialogs; the Settings dialog keeps Enter for saving.
#include <functional>

#include "dialogs/add_server/add_server_dialog.h"
#include "dialogs/settings/settings_view.h"
#include "dialogs_fixture.h"
#include "keys/actions.h"
#include "kit/checkbox/checkbox.h"
#include "kit/menu/context_menu.h"
#include "kit/select/select.h"
#include "kit/text_input/text_input.h"
#include "panels/masters_picker/masters_picker.h"
#include "panels/title_bar/title_bar.h"
#include "state/settings/foreground.h"
#include "state/settings/settings.h"

namespace {

using kit::select::Select;

bool expanded(Select* select) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(select);
  return a && a->state().expanded;
}

class SelectKeysTest : public DialogsTest {
 protected:
  // Settings saves through the settings of a run, kept in this test's folder.
  void SetUp() override {
    DialogsTest::SetUp();
    state::settings::init(dir_);
  }
  void TearDown() override {
    DialogsTest::TearDown();
    ui::Global<state::settings::SettingsGlobal>::reset();
    ui::Global<state::settings::Foreground>::reset();
  }

  struct Place {
    const char* name;
    // Shows the place and returns the stop that Tab leaves for the drop-down.
    std::function<QWidget*(app::Workspace&)> show;
    std::function<Select*(app::Workspace&)> select;
    bool in_dialog;
    bool enter_saves;
  };

  template <typename T>
  T* shown() const {
    for (auto* w : workspace_->findChildren<T*>()) {
      if (w->isVisible()) return w;
    }
    return nullptr;
  }
};

TEST_F(SelectKeysTest, SpaceAndEnterOpenTheFocusedDropDownAndSettingsSavesOnEnter) {
  auto& ws = open();
  using panels::masters_picker::MastersPicker;
  const Place places[] = {
      {"toolbar groups",
       [](app::Workspace& w) -> QWidget* { return w.title_bar()->hide_offline(); },
       [](app::Workspace& w) { return w.title_bar()->group_select(); }, false, false},
      {"masters region",
       [this](app::Workspace& w) -> QWidget* {
         act(keys::SourceMasters::name);
         EXPECT_TRUE(eventually([&] { return w.masters_picker_shown(); }));
         settle();
         auto* picker = shown<MastersPicker>();
         return picker ? picker->findChild<QWidget*>("input-Search master servers") : nullptr;
       },
       [this](app::Workspace&) { return shown<MastersPicker>()->region_select(); }, false, false},
      {"add engine",
       [this](app::Workspace&) -> QWidget* {
         act(keys::AddServer::name);
         auto* d = dialog<dialogs::add_server::AddServerDialog>();
         return d ? d->address()->focus_handle().widget() : nullptr;
       },
       [this](app::Workspace&) { return dialog<dialogs::add_server::AddServerDialog>()->engine(); },
       true, false},
      {"settings preset",
       [this](app::Workspace&) -> QWidget* {
         act(keys::OpenSettings::name);
         auto* d = dialog<dialogs::settings::SettingsView>();
         return d ? d->findChild<QWidget*>("setting-autoRefresh") : nullptr;
       },
       [this](app::Workspace&) {
         return dialog<dialogs::settings::SettingsView>()->preset_select("refreshIntervalSec");
       },
       true, true},
  };
  for (const auto& place : places) {
    SCOPED_TRACE(place.name);
    QWidget* before = place.show(ws);
    ASSERT_NE(before, nullptr);
    before->setFocus(Qt::TabFocusReason);
    settle();
    press(Qt::Key_Tab);
    Select* select = place.select(ws);
    ASSERT_EQ(focused(), select);
    EXPECT_TRUE(select->focus_visible());
    const std::size_t chosen = select->selected();

    // Space opens the list on the current option; its release chooses nothing.
    stroke(Qt::Key_Space);
    ASSERT_NE(select->menu(), nullptr);
    EXPECT_TRUE(expanded(select));
    EXPECT_EQ(select->menu()->highlighted(), chosen);
    EXPECT_EQ(select->selected(), chosen);
    EXPECT_TRUE(select->menu()->isAncestorOf(focused()) || focused() == select->menu());
    // Enter in the list chooses; its release on the drop-down does not open it again.
    stroke(Qt::Key_Down);
    stroke(Qt::Key_Return);
    EXPECT_EQ(select->menu(), nullptr);
    EXPECT_EQ(select->selected(), chosen + 1);
    EXPECT_EQ(focused(), select);
    // Escape closes a list opened by Space and leaves the focus and any dialog as they were.
    stroke(Qt::Key_Space);
    ASSERT_NE(select->menu(), nullptr);
    stroke(Qt::Key_Escape);
    EXPECT_EQ(select->menu(), nullptr);
    EXPECT_FALSE(expanded(select));
    EXPECT_EQ(focused(), select);
    EXPECT_EQ(closed(), !place.in_dialog);

    stroke(Qt::Key_Return);
    if (place.enter_saves) {
      EXPECT_TRUE(eventually([&] { return closed(); }));
      EXPECT_EQ(ui::Global<state::settings::SettingsGlobal>::get().settings().refreshIntervalSec,
                60u);
      continue;
    }
    ASSERT_NE(select->menu(), nullptr);
    EXPECT_TRUE(expanded(select));
    EXPECT_EQ(select->selected(), chosen + 1);
    stroke(Qt::Key_Escape);
    EXPECT_EQ(select->menu(), nullptr);
    EXPECT_EQ(focused(), select);
    if (place.in_dialog) {
      stroke(Qt::Key_Escape);
      EXPECT_TRUE(closed());
    }
  }
}

}  // namespace
