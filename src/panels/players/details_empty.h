#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/menu/context_menu.h"

#include "panels/list_empty/no_server.h"
#include "persist/layout/layout.h"

class QWidget;

namespace kit::button {
class Button;
}
namespace kit::empty_state {
class EmptyState;
}
namespace state::browser {
class Browser;
}
namespace state::details {
class DetailsState;
}

namespace panels::players {

// Which empty state the Players or Rules tab shows instead of its table.
struct DetailsEmpty {
  enum class Kind { None, NoServer, Idle, Loading, Failed, Missing };
  Kind kind = Kind::None;
  list_empty::NoServer no_server = list_empty::NoServer::Server;
  persist::layout::SourceTab source = persist::layout::SourceTab::Favorites;
  std::string error;
  bool operator==(const DetailsEmpty&) const = default;
};

// `what` is "players" or "rules". None when the table is to be shown.
DetailsEmpty details_empty_case(const QString& what, state::details::DetailsState& details,
                                state::browser::Browser& browser);

// The empty state of that case as a child of `parent`; null for Kind::None.
kit::empty_state::EmptyState* details_empty(const QString& what, const DetailsEmpty& which,
                                            state::details::DetailsState& details,
                                            state::browser::Browser& browser, QWidget* parent);

// "{what}-retry": Loading again, the refresh error cleared, the poll restarted.
kit::button::Button* retry_button(const QString& what, state::details::DetailsState& details,
                                  QWidget* parent);

// Shows the empty state of `which` over `owner` in place of `content`; the state is remade
// only when the case differs from `made_for`. True while an empty state shows.
bool swap_empty(const QString& what, const DetailsEmpty& which,
                state::details::DetailsState& details, state::browser::Browser& browser,
                QWidget* owner, QWidget* content, QPointer<QWidget>& shown,
                std::optional<DetailsEmpty>& made_for);

// Opens a row menu at `position` (window coordinates) in place of the one in `slot`; when it
// is dismissed it is dropped and `after` runs (focus back to the table, redraw).
void open_row_menu(QWidget* owner, std::vector<kit::menu::MenuItem> items, QPointF position,
                   float width, QPointer<kit::menu::ContextMenu>& slot,
                   std::function<void()> after);

}  // namespace panels::players
