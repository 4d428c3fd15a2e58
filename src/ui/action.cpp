/*
 * Keeps action handlers in two kinds of table keyed by action name, one per widget and one for the
 * whole process, and dispatches an action by trying the widgets' tables before the global one. The
 * list of registered names is separate: it serves name lookup, while adding a handler or
 * dispatching never consults it.
 */
#include "ui/action.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <map>

#include "ui/key_context.h"

namespace ui {

namespace {

// Holds views, not copies, so registered text must stay alive as long as the process uses the
// registry.
std::vector<std::string_view>& registry() {
  static std::vector<std::string_view> names;
  return names;
}

// The transparent comparator lets find() take a string_view without building a std::string.
std::map<std::string, ActionHandler, std::less<>>& global_handlers() {
  static std::map<std::string, ActionHandler, std::less<>> handlers;
  return handlers;
}

// Lives as a child of the widget so its handlers go when the widget goes.
class HandlerSet : public QObject {
 public:
  explicit HandlerSet(QWidget* owner) : QObject(owner) { setObjectName(kName); }
  static constexpr const char* kName = "qlm-action-handlers";
  std::map<std::string, ActionHandler, std::less<>> handlers;
};

// Searches direct children only; a recursive search could return the set of a nested widget. With
// `create` false the result may be null.
HandlerSet* handler_set(const QWidget* widget, bool create) {
  auto* set = widget->findChild<HandlerSet*>(HandlerSet::kName, Qt::FindDirectChildrenOnly);
  if (!set && create) set = new HandlerSet(const_cast<QWidget*>(widget));
  return set;
}

}  // namespace

// Returns the registered view rather than `name`, so the Action stays valid after the caller's
// string is gone.
std::optional<Action> Action::from_name(std::string_view name) {
  for (auto registered : registry()) {
    if (registered == name) return Action(registered);
  }
  return std::nullopt;
}

// Registering a name twice leaves one entry.
void register_action(std::string_view static_name) {
  auto& names = registry();
  if (std::find(names.begin(), names.end(), static_name) == names.end()) {
    names.push_back(static_name);
  }
}

std::vector<std::string_view> registered_actions() {
  return registry();
}

void on_action(QWidget* widget, std::string_view action, ActionHandler handler) {
  handler_set(widget, true)->handlers.insert_or_assign(std::string(action), std::move(handler));
}

void remove_action(QWidget* widget, std::string_view action) {
  if (auto* set = handler_set(widget, false)) {
    if (auto it = set->handlers.find(action); it != set->handlers.end()) set->handlers.erase(it);
  }
}

bool handles_action(const QWidget* widget, std::string_view action) {
  auto* set = handler_set(widget, false);
  return set && set->handlers.find(action) != set->handlers.end();
}

void on_global_action(std::string_view action, ActionHandler handler) {
  global_handlers().insert_or_assign(std::string(action), std::move(handler));
}

void remove_global_action(std::string_view action) {
  auto& handlers = global_handlers();
  if (auto it = handlers.find(action); it != handlers.end()) handlers.erase(it);
}

bool dispatch(const QWidget* from, std::string_view action) {
  // Guarded: a handler that declines may still have deleted widgets of the chain.
  std::vector<QPointer<QWidget>> chain;
  for (const QWidget* w : context_path(from)) chain.emplace_back(const_cast<QWidget*>(w));
  // Walked backwards to reach the nearest widget first: a path of window, panel, field is tried as
  // field, panel, window.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!*it) continue;
    auto* set = handler_set(*it, false);
    if (!set) continue;
    auto found = set->handlers.find(action);
    if (found == set->handlers.end()) continue;
    // A copy: the handler may replace itself or delete its widget.
    ActionHandler handler = found->second;
    // An empty handler counts as declining, so the search moves on to the next widget.
    if (handler && handler()) return true;
  }
  auto& globals = global_handlers();
  if (auto found = globals.find(action); found != globals.end()) {
    ActionHandler handler = found->second;
    if (handler && handler()) return true;
  }
  return false;
}

bool dispatch(const QWidget* from, const Action& action) {
  return dispatch(from, action.name());
}

}  // namespace ui
