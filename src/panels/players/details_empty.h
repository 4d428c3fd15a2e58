#pragma once

#include <QString>
#include <optional>
#include <string>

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

}  // namespace panels::players
