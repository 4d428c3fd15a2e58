#pragma once

#include <QStringList>
#include <optional>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "ui/action.h"
#include "ui/key_context.h"
#include "ui/keystroke.h"

class QKeyEvent;
class QWidget;

namespace ui {

// A key binding: keystroke, action and optional context predicate (none: applies anywhere,
// at the lowest priority).
struct Binding {
  Keystroke keystroke;
  Action action;
  std::optional<KeyPredicate> predicate;

  // Parses both texts; the action must be registered. An error names the bad part.
  static qlm_core::Result<Binding> parse(std::string_view keystroke, std::string_view action,
                                         std::string_view predicate = {});
};

// The installed bindings. Resolution: among the bindings whose keystroke matches and whose
// predicate holds on the context path, the one holding at the element nearest to the focus
// comes first; at the same element, the one later in the list comes first.
class Keymap {
 public:
  static Keymap& instance();

  void set(std::vector<Binding> bindings) { bindings_ = std::move(bindings); }
  const std::vector<Binding>& bindings() const { return bindings_; }

  // Matching actions for a key press on `target`, best first. With `own_only`, only the
  // bindings whose context holds at `target` itself: the press is one it takes for itself,
  // so no enclosing element and no binding without a context may have it.
  std::vector<Action> resolve(const QKeyEvent& event, const QWidget* target,
                              bool own_only = false) const;
  // The same over explicit context words (root first), for tests and tools; `least_depth`
  // drops the bindings that hold only above that index (and those without a context).
  std::vector<Action> resolve(const QKeyEvent& event, const std::vector<QStringList>& contexts,
                              int least_depth = -1) const;

 private:
  std::vector<Binding> bindings_;
};

}  // namespace ui
