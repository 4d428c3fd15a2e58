#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class QWidget;

namespace ui {

// An action: a named command without data, registered under "namespace::Name"
// ("qlm::Quit", "table::SelectNext"). Action types are empty structs with a static `name`:
//   struct Quit { static constexpr std::string_view name = "qlm::Quit"; };
// An Action value is the type's registered name; two values are equal when their names are.
class Action {
 public:
  template <typename A>
  static Action of() {
    return Action(A::name);
  }
  // The registered action with this name, or none.
  static std::optional<Action> from_name(std::string_view name);

  std::string_view name() const { return name_; }
  bool operator==(const Action& other) const { return name_ == other.name_; }

 private:
  explicit Action(std::string_view name) : name_(name) {}
  std::string_view name_;  // points at the action type's static text
};

// The action registry: every action type of the program, entered once before the first
// window opens.
void register_action(std::string_view static_name);
template <typename A>
void register_action() {
  register_action(A::name);
}
std::vector<std::string_view> registered_actions();

// A handler returns true when it handled the action; false lets the dispatcher go on to the
// next widget up the focus chain (and then to the next matching binding).
using ActionHandler = std::function<bool()>;

// Makes `widget` handle the action while it is on the focus chain; replaces an earlier
// handler of the same action on that widget. Handlers die with the widget.
void on_action(QWidget* widget, std::string_view action, ActionHandler handler);
void remove_action(QWidget* widget, std::string_view action);
bool handles_action(const QWidget* widget, std::string_view action);

// Typed form; `fn` returns void (always handled) or bool.
template <typename A, typename F>
void on_action(QWidget* widget, F fn) {
  if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
    on_action(widget, A::name, [fn = std::move(fn)]() mutable {
      fn();
      return true;
    });
  } else {
    on_action(widget, A::name, ActionHandler(std::move(fn)));
  }
}

// Application-wide handlers, tried after the whole focus chain ("qlm::Quit").
void on_global_action(std::string_view action, ActionHandler handler);
void remove_global_action(std::string_view action);

// Offers the action to the handlers on the chain from `from` up to its window, then to the
// global handlers. `from` may be null (globals only). True when a handler took it. Menus,
// buttons and the perf control file dispatch this way.
bool dispatch(const QWidget* from, const Action& action);
bool dispatch(const QWidget* from, std::string_view action_name);

}  // namespace ui
