/*
 * Decides which empty state, if one is due, stands in for the players or rules table, builds it
 * and swaps it with the table's content; it also opens a row menu and drops it when dismissed.
 * details_empty_case condenses the browser and the details state into a DetailsEmpty value, and
 * swap_empty rebuilds the widget through details_empty when that value differs from the last one.
 * The functions keep no state themselves: the owner holds the shown widget, the last case and the
 * menu, and passes them in by reference.
 */
#include "panels/players/details_empty.h"

#include <QPointer>

#include "kit/button/button.h"
#include "kit/empty_state/empty_state.h"
#include "panels/list_empty/icons.h"
#include "panels/players/style.h"
#include "state/browser/browser.h"
#include "state/details/details_state.h"

namespace panels::players {

namespace {

QString subject(const QString& what) {
  return what == "players" ? QStringLiteral("who is playing") : QStringLiteral("its rules (cvars)");
}

kit::empty_state::EmptyState* state_with_retry(const QString& id, const QString& title,
                                               const QString& text, const QString& what,
                                               state::details::DetailsState& details,
                                               QWidget* parent) {
  auto* state = new kit::empty_state::EmptyState(id, title, parent);
  state->svg(QByteArray::fromStdString(list_empty::icon_svg(list_empty::Icon::Plug)))
      .text(text)
      .compact()
      .secondary(retry_button(what, details, state));
  return state;
}

}  // namespace

DetailsEmpty details_empty_case(const QString& what, state::details::DetailsState& details,
                                state::browser::Browser& browser) {
  using Kind = DetailsEmpty::Kind;
  DetailsEmpty out;
  out.no_server = list_empty::no_server_case(browser);
  // The browser's answer comes first: without a server there, the load state is not looked at. The
  // source tab goes into the result, so changing tabs compares as a different case and the widget
  // is rebuilt.
  if (out.no_server != list_empty::NoServer::Server) {
    out.kind = Kind::NoServer;
    out.source = browser.active();
    return out;
  }
  const auto& load = details.load();
  if (std::holds_alternative<state::details::load::NoServer>(load)) {
    out.kind = Kind::Idle;
  } else if (std::holds_alternative<state::details::load::Loading>(load)) {
    out.kind = Kind::Loading;
  } else if (auto* failed = std::get_if<state::details::load::Failed>(&load)) {
    out.kind = Kind::Failed;
    // The error text takes part in the comparison as well, so a failure with other wording
    // replaces the widget.
    out.error = failed->text;
  } else if (what == "rules" && details.rules_unanswered()) {
    out.kind = Kind::Missing;
  } else if (what == "players" && details.players_unanswered()) {
    // A server that answered the information alone and then fell silent does not answer at
    // all any more: its last refresh failed, and nothing older is shown.
    if (const auto& error = details.refresh_error()) {
      out.kind = Kind::Failed;
      out.error = *error;
    } else {
      out.kind = Kind::Missing;
    }
  }
  // A load that matches no branch leaves the kind at None, and the table is shown.
  return out;
}

kit::empty_state::EmptyState* details_empty(const QString& what, const DetailsEmpty& which,
                                            state::details::DetailsState& details,
                                            state::browser::Browser& browser, QWidget* parent) {
  using Kind = DetailsEmpty::Kind;
  switch (which.kind) {
    case Kind::None:
      return nullptr;
    case Kind::NoServer:
      return list_empty::no_server(what + "-empty", subject(what), browser, parent);
    case Kind::Idle:
      return list_empty::select_a_server("details-none", subject(what), parent);
    case Kind::Loading: {
      auto* state = new kit::empty_state::EmptyState(
          what + "-loading", QStringLiteral("Loading %1…").arg(what), parent);
      state->compact();
      return state;
    }
    case Kind::Failed:
      return state_with_retry(what + "-failed", "The server does not answer",
                              QString::fromStdString(which.error), what, details, parent);
    case Kind::Missing:
      if (what == "players") {
        return state_with_retry(what + "-missing", "The server does not answer the player query",
                                "It answers A2S_INFO but not A2S_PLAYER, so its players cannot be "
                                "listed.",
                                what, details, parent);
      }
      return state_with_retry(what + "-missing", "This server does not share its rules",
                              "It did not answer A2S_RULES; many servers turn it off.", what,
                              details, parent);
  }
  return nullptr;
}

kit::button::Button* retry_button(const QString& what, state::details::DetailsState& details,
                                  QWidget* parent) {
  auto* button = new kit::button::Button(what + "-retry", parent);
  // The click holds a weak pointer, so it does nothing once the details state is gone.
  QPointer<state::details::DetailsState> weak(&details);
  button->label("Retry").height(kDetails.retry_height).on_click([weak] {
    if (weak) weak->retry();
  });
  return button;
}

bool swap_empty(const QString& what, const DetailsEmpty& which,
                state::details::DetailsState& details, state::browser::Browser& browser,
                QWidget* owner, QWidget* content, QPointer<QWidget>& shown,
                std::optional<DetailsEmpty>& made_for) {
  // An unset made_for equals no case, so the first call goes through. For an unchanged case the
  // widget is left alone, however often the owner renders.
  if (made_for == which) return static_cast<bool>(shown);
  made_for = which;
  // Deletion waits for the event loop because this call may come from a click on the old widget's
  // own Retry button; hiding takes it off the screen meanwhile.
  if (shown) {
    shown->hide();
    shown->deleteLater();
  }
  shown = details_empty(what, which, details, browser, owner);
  content->setVisible(!shown);
  if (shown) {
    // The widget is not added to a layout here, so it gets its size by hand, and a child made
    // after its parent became visible stays hidden until shown.
    shown->setGeometry(owner->rect());
    shown->show();
  }
  return static_cast<bool>(shown);
}

void open_row_menu(QWidget* owner, std::vector<kit::menu::MenuItem> items, QPointF position,
                   float width, QPointer<kit::menu::ContextMenu>& slot,
                   std::function<void()> after) {
  if (slot) delete slot.data();
  auto* menu = kit::menu::ContextMenu::build(owner->window(), std::move(items));
  if (width > 0) menu->set_width(width);
  slot = menu;
  menu->show_at(position.toPoint());
  QPointer<kit::menu::ContextMenu> weak(menu);
  // `slot` is a member of `owner`, whose death ends this subscription.
  menu->dismissed().subscribe(owner, [&slot, weak, after](const kit::menu::Dismiss&) {
    if (!weak) return;
    // The slot may already hold a newer menu, which the old one's dismissal must not clear. It is
    // emptied before `after` runs, so a redraw from there sees no open menu.
    if (slot == weak) slot = nullptr;
    weak->deleteLater();
    after();
  });
}

}  // namespace panels::players
