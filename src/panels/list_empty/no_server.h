#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kit::empty_state {
class EmptyState;
}
namespace model::selection {
class Selection;
}
namespace state::browser {
class Browser;
}
namespace panels::list_empty {

// The row the user is on in the active list.
struct ActiveSelection {
  bool hidden = false;  // filtered out while no row is selected
  std::size_t index = 0;
  bool operator==(const ActiveSelection&) const = default;
};

// The focused entry and whether the filters hide it; none without a focused entry.
std::optional<ActiveSelection> active_selection(const model::selection::Selection& selection,
                                                const std::vector<std::size_t>& visible);
std::optional<ActiveSelection> active_selection(state::browser::Browser& browser);

// What a server panel shows in place of its server.
enum class NoServer {
  Server,            // the panel shows its server
  SelectAServer,     // rows are visible, none focused
  NoServerSelected,  // no row visible and none focused
  HiddenByQuery,     // the focused row is filtered out and a query is typed
  HiddenByFilters,   // the focused row is filtered out by the other filters
};
NoServer no_server_case(const std::optional<ActiveSelection>& selection, bool rows_visible,
                        bool has_query);
NoServer no_server_case(state::browser::Browser& browser);

// The compact empty state of a server panel with element id `id`, `what` being the panel's
// phrase for what it would show; null when the panel can show its server. Made as a child
// of `parent`.
kit::empty_state::EmptyState* no_server(const QString& id, const QString& what,
                                        state::browser::Browser& browser, QWidget* parent);
// "Select a server" / "Pick a server in the list to see {what}."
kit::empty_state::EmptyState* select_a_server(const QString& id, const QString& what,
                                              QWidget* parent);
// The focused row is hidden: a button "{id}-clear" empties the query (or resets the filters)
// and shows the active source's tab again.
kit::empty_state::EmptyState* hidden_by_filter(const QString& id, state::browser::Browser& browser,
                                               QWidget* parent);

// A server panel's no-server state, kept in step with the browser: remade only when its
// case changes, appended to `layout` of `parent`.
class NoServerSlot {
 public:
  NoServerSlot(QString id, QString what) : id_(std::move(id)), what_(std::move(what)) {}
  // Brings the element up to date; gives it, or null while the panel shows its server.
  QWidget* sync(state::browser::Browser* browser, QWidget* parent);
  QWidget* widget() const { return widget_; }

 private:
  QString id_;
  QString what_;
  int case_ = -1;
  QPointer<QWidget> widget_;
};

}  // namespace panels::list_empty
