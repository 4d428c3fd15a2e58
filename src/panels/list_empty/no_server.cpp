/*
 * Works out why a server panel has no server to show and builds the widget that says so. The
 * list's focused entry and visible rows become an optional ActiveSelection, no_server_case
 * combines that with the query, and no_server turns the case into a compact empty state or null.
 * The overloads taking a browser gather the facts and pass them on, so the decision itself runs on
 * plain values. NoServerSlot remembers the last case, so a panel can call sync repeatedly and keep
 * its widget until the case changes.
 */
#include "panels/list_empty/no_server.h"

#include <QLayout>
#include <QPointer>
#include <algorithm>

#include "keys/actions.h"
#include "kit/button/button.h"
#include "kit/empty_state/empty_state.h"
#include "panels/list_empty/icons.h"
#include "state/browser/browser.h"
#include "ui/action.h"

namespace panels::list_empty {

namespace {

kit::empty_state::EmptyState* compact_state(const QString& id, const QString& title, Icon icon,
                                            QWidget* parent) {
  auto* state = new kit::empty_state::EmptyState(id, title, parent);
  state->svg(QByteArray::fromStdString(icon_svg(icon))).compact();
  return state;
}

// The action that shows a source's tab.
ui::Action source_action(persist::layout::SourceTab source) {
  using persist::layout::SourceTab;
  switch (source) {
    case SourceTab::Internet:
      return ui::Action::of<keys::SourceInternet>();
    case SourceTab::Masters:
      return ui::Action::of<keys::SourceMasters>();
    case SourceTab::History:
      return ui::Action::of<keys::SourceHistory>();
    case SourceTab::Favorites:
      // Favorites leaves the switch and shares the return below, which also serves a value outside
      // the enumerators.
      break;
  }
  return ui::Action::of<keys::SourceFavorites>();
}

}  // namespace

std::optional<ActiveSelection> active_selection(const model::selection::Selection& selection,
                                                const std::vector<std::size_t>& visible) {
  if (!selection.focus()) return std::nullopt;
  const std::size_t focus = *selection.focus();
  const bool shown = std::find(visible.begin(), visible.end(), focus) != visible.end();
  // With visible rows {0, 2, 5} and focus on 3, a selection count of 0 gives hidden = true; a
  // count of 1 gives false, so the panel keeps its server although the focused row is filtered
  // out.
  return ActiveSelection{!shown && selection.count() == 0, focus};
}

std::optional<ActiveSelection> active_selection(state::browser::Browser& browser) {
  const auto& list = browser.active_list().list();
  return active_selection(list.selection(), list.visible());
}

NoServer no_server_case(const std::optional<ActiveSelection>& selection, bool rows_visible,
                        bool has_query) {
  // The order matters: after this line a present selection is a hidden one. A typed query then
  // wins over the other filters, and `rows_visible` counts only when nothing is focused.
  if (selection && !selection->hidden) return NoServer::Server;
  if (selection) return has_query ? NoServer::HiddenByQuery : NoServer::HiddenByFilters;
  return rows_visible ? NoServer::SelectAServer : NoServer::NoServerSelected;
}

NoServer no_server_case(state::browser::Browser& browser) {
  const bool rows = !browser.active_list().list().visible().empty();
  return no_server_case(active_selection(browser), rows, !browser.query().empty());
}

kit::empty_state::EmptyState* no_server(const QString& id, const QString& what,
                                        state::browser::Browser& browser, QWidget* parent) {
  switch (no_server_case(browser)) {
    case NoServer::Server:
      return nullptr;
    case NoServer::SelectAServer:
      return select_a_server(id, what, parent);
    case NoServer::NoServerSelected:
      return compact_state(id, "No server selected", Icon::ServerList, parent);
    case NoServer::HiddenByQuery:
    case NoServer::HiddenByFilters:
      return hidden_by_filter(id, browser, parent);
  }
  return nullptr;
}

QWidget* NoServerSlot::sync(state::browser::Browser* browser, QWidget* parent) {
  // No browser gives 0, the value of NoServer::Server, since neither has a widget. `case_` starts
  // at -1, so the first call takes the branch below.
  const int now = browser ? static_cast<int>(no_server_case(*browser)) : 0;
  if (now != case_) {
    case_ = now;
    if (widget_) {
      // Deletion waits for the event loop because the change may come from a click on this
      // widget's own button, whose handler is still running. Hiding it at once keeps it from
      // showing beside its successor.
      widget_->hide();
      widget_->deleteLater();
      widget_ = nullptr;
    }
    if (browser) {
      widget_ = no_server(id_, what_, *browser, parent);
      if (widget_ && parent->layout()) parent->layout()->addWidget(widget_);
    }
  }
  if (widget_) widget_->show();
  return widget_;
}

kit::empty_state::EmptyState* select_a_server(const QString& id, const QString& what,
                                              QWidget* parent) {
  auto* state = compact_state(id, "Select a server", Icon::ServerList, parent);
  state->text(QString("Pick a server in the list to see %1.").arg(what));
  return state;
}

kit::empty_state::EmptyState* hidden_by_filter(const QString& id, state::browser::Browser& browser,
                                               QWidget* parent) {
  // Read once and captured by value, so the click does what the caption promised.
  const bool query = !browser.query().empty();
  const persist::layout::SourceTab source = browser.active();
  auto* state = compact_state(id,
                              query ? "The selected server is hidden by the filter"
                                    : "The selected server is hidden by the filters",
                              Icon::Magnifier, parent);
  auto* button = new kit::button::Button(id + "-clear");
  button->label(query ? "Clear filter" : "Reset filters");
  QPointer<state::browser::Browser> weak(&browser);
  QPointer<kit::button::Button> self(button);
  button->on_click([weak, self, query, source] {
    if (!weak) return;
    // The tab's action goes first: the change below rebuilds the panel holding this button,
    // which then no longer reaches the window's handlers.
    ui::dispatch(self.data(), source_action(source));
    // The dispatched action runs other handlers, so the browser is tested again before it is
    // changed.
    if (!weak) return;
    if (query) {
      weak->set_query("");
      weak->notify();
    } else {
      weak->reset_filters();
    }
  });
  state->primary(button);
  return state;
}

}  // namespace panels::list_empty
