/*
 * Connects action types to the workspace's handlers. register_actions passes ui::on_action one
 * lambda per action; they run later and work on the browser, dialogs, table, bottom panel and
 * splits through the workspace's members. Actions about a single server go through
 * focused_request, which copies the focused row into a DialogRequest, and they open nothing when
 * no row has focus. Several handlers ask dialogs_->is_open() first, so that an open dialog keeps
 * the keyboard focus.
 */
#include <QApplication>

#include "app/workspace.h"
#include "keys/actions.h"
#include "kit/split/split_pane.h"
#include "panels/bottom/bottom_panel.h"
#include "panels/server_table/server_table.h"
#include "panels/title_bar/title_bar.h"
#include "state/browser/browser.h"
#include "state/update/update_state.h"
#include "ui/action.h"

namespace app {

namespace {

// A request naming the focused row of the active list, if any.
std::optional<DialogRequest> focused_request(state::browser::Browser& browser, DialogId id,
                                             std::uint8_t view) {
  const auto& list = browser.active_list().list();
  // The focus is an index that may lie past the end of entries, so it is checked before use: with
  // 5 entries, a focus of 5 gives no request.
  if (!list.selection().focus() || *list.selection().focus() >= list.entries().size())
    return std::nullopt;
  const std::size_t i = *list.selection().focus();
  DialogRequest request{id, {list.entries()[i].address}, view};
  // rows and live are checked against i separately because either may be shorter than entries; the
  // fields they would fill then keep their defaults.
  if (i < list.rows().size()) request.name = std::string(list.rows()[i].name_cell());
  if (i < list.live().size()) {
    if (const auto* info = list.live()[i].info()) request.max_slots = info->max_players;
    request.offline = list.live()[i].failed();
  }
  request.demo = list.entries()[i].demo;
  return request;
}

}  // namespace

void Workspace::register_actions() {
  using namespace keys;
  // The returned lambda copies this and id, since these helpers are locals that are gone once
  // register_actions returns.
  auto open = [this](DialogId id) { return [this, id] { open_dialog({id, {}, 0}); }; };
  auto with_focused = [this](DialogId id, std::uint8_t view) {
    return [this, id, view] {
      // The row is looked up when the action fires, not at registration, so the dialog is about
      // the row focused at that moment.
      if (auto request = focused_request(*browser_, id, view)) open_dialog(*request);
    };
  };
  ui::on_action<Refresh>(this, [this] { browser_->refresh(); });
  ui::on_action<FocusFilter>(this, [this] {
    if (!dialogs_->is_open()) title_bar_->focus_filter();
  });
  ui::on_action<AddServer>(this, open(DialogId::AddServer));
  ui::on_action<BatchAdd>(this, open(DialogId::BatchAdd));
  ui::on_action<ImportQtSettings>(this, open(DialogId::QtImport));
  ui::on_action<ImportQtHistory>(this, open(DialogId::QtHistory));
  ui::on_action<OpenMasters>(this, open(DialogId::Masters));
  // Latency, player and map history share one dialog id; the view number 0, 1 or 2 tells them
  // apart.
  ui::on_action<OpenLatencyHistory>(this, with_focused(DialogId::History, 0));
  ui::on_action<OpenTraceroute>(this, with_focused(DialogId::Traceroute, 0));
  ui::on_action<OpenPlayerHistory>(this, with_focused(DialogId::History, 1));
  ui::on_action<OpenMapHistory>(this, with_focused(DialogId::History, 2));
  ui::on_action<ToggleHelp>(this, [this] {
    // Closes whichever dialog is open, not just Help.
    if (dialogs_->is_open())
      dialogs_->close_dialog();
    else
      open_dialog({DialogId::Help, {}, 0});
  });
  ui::on_action<OpenSettings>(this, [this] {
    if (!dialogs_->is_open()) open_dialog({DialogId::Settings, {}, 0});
  });
  ui::on_action<OpenAbout>(this, [this] { open_about(); });
  // Without the update state these change nothing; checking still shows About.
  using state::update::UpdateState;
  ui::on_action<CheckForUpdates>(this, [this] {
    open_about();
    if (auto update = ui::Global<UpdateState>::handle()) update->check_now(true);
  });
  ui::on_action<StartUpdate>(this, [] {
    if (auto update = ui::Global<UpdateState>::handle()) update->start();
  });
  ui::on_action<RestartToUpdate>(this, [this] {
    if (auto update = ui::Global<UpdateState>::handle()) update->request_restart(restart_closes());
  });
  ui::on_action<ConfirmRestartToUpdate>(this, [] {
    if (auto update = ui::Global<UpdateState>::handle()) update->confirm_restart();
  });
  ui::on_action<ResetLayout>(this, [this] {
    // layout_ and the widgets hold these settings separately, so a reset changes both; the splits
    // read their ratios from layout_ after it is set.
    layout_.columns.clear();
    layout_.top = 0.64f;
    layout_.left = 0.72f;
    layout_.bottom_tab = persist::layout::BottomTab::Players;
    table_->reset_columns();
    bottom_->set_tab(persist::layout::BottomTab::Players);
    schedule_layout_save();
    split_main_->set_ratio(layout_.top);
    split_top_->set_ratio(layout_.left);
    update();
  });
  ui::on_action<TabPlayers>(this, [this] { set_bottom_tab(0); });
  ui::on_action<TabRules>(this, [this] { set_bottom_tab(1); });
  ui::on_action<TabConsole>(this, [this] { set_bottom_tab(2); });
  ui::on_action<FocusConsole>(this, [this] {
    // With a dialog open only the tab changes, because focusing the console would take the
    // keyboard away from the dialog. TabChat does the same.
    if (dialogs_->is_open())
      set_bottom_tab(2);
    else
      bottom_->focus_console();
  });
  ui::on_action<TabChat>(this, [this] {
    if (dialogs_->is_open())
      set_bottom_tab(3);
    else
      bottom_->show_chat();
  });
  ui::on_action<TabLog>(this, [this] { set_bottom_tab(4); });
  ui::on_action<SourceFavorites>(this, [this] { set_source(0); });
  ui::on_action<SourceInternet>(this, [this] { set_source(1); });
  ui::on_action<SourceMasters>(this, [this] { set_source(2); });
  ui::on_action<SourceHistory>(this, [this] { set_source(3); });
  ui::on_action<FocusNextField>(this, [this] {
    if (dialogs_->is_open())
      dialogs_->keep_focus_in_dialog();
    else
      focusNextChild();
  });
  ui::on_action<FocusPrevField>(this, [this] {
    if (dialogs_->is_open())
      dialogs_->keep_focus_in_dialog();
    else
      focusPreviousChild();
  });
}

}  // namespace app
