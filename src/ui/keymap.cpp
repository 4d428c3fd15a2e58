/*
 * Builds bindings from text and ranks those that match a key press. The widget overload of resolve
 * gathers the words along the context path and hands them to the list overload, which filters by
 * keystroke and depth, then sorts. A binding's position in the list breaks ties.
 */
#include "ui/keymap.h"

#include <QKeyEvent>
#include <QWidget>
#include <algorithm>

namespace ui {

qlm_core::Result<Binding> Binding::parse(std::string_view keystroke, std::string_view action,
                                         std::string_view predicate) {
  auto key = Keystroke::parse(keystroke);
  if (!key) return key.error();
  auto act = Action::from_name(action);
  if (!act) {
    return qlm_core::Error::invalid_input("unregistered action \"" + std::string(action) + "\"");
  }
  std::optional<KeyPredicate> pred;
  // An empty text means no predicate; KeyPredicate::parse would refuse it.
  if (!predicate.empty()) {
    auto parsed = KeyPredicate::parse(predicate);
    if (!parsed) return parsed.error();
    pred = std::move(parsed).value();
  }
  return Binding{*key, *act, std::move(pred)};
}

Keymap& Keymap::instance() {
  static Keymap keymap;
  return keymap;
}

std::vector<Action> Keymap::resolve(const QKeyEvent& event,
                                    const std::vector<QStringList>& contexts,
                                    int least_depth) const {
  struct Candidate {
    int depth;
    std::size_t index;
  };
  std::vector<Candidate> found;
  for (std::size_t i = 0; i < bindings_.size(); ++i) {
    const Binding& b = bindings_[i];
    if (!b.keystroke.matches(event)) continue;
    // No predicate: ranks below every binding whose context holds somewhere.
    const int depth = b.predicate ? b.predicate->depth(contexts) : -1;
    // A depth of -1 means failure only when there is a predicate.
    if (b.predicate && depth < 0) continue;
    if (depth < least_depth) continue;
    found.push_back({depth, i});
  }
  // Depths 2, -1, 2 at indices 0, 1, 2 come out as indices 2, 0, 1.
  std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
    return a.depth != b.depth ? a.depth > b.depth : a.index > b.index;
  });
  std::vector<Action> out;
  out.reserve(found.size());
  for (const auto& c : found) out.push_back(bindings_[c.index].action);
  return out;
}

std::vector<Action> Keymap::resolve(const QKeyEvent& event, const QWidget* target,
                                    bool own_only) const {
  std::vector<QStringList> contexts;
  for (const QWidget* w : context_path(target)) contexts.push_back(key_context(w));
  // With three widgets the bound is 2, the target's own index, which drops depths 0 and 1 and the
  // -1 of bindings without a predicate.
  return resolve(event, contexts, own_only ? static_cast<int>(contexts.size()) - 1 : -1);
}

}  // namespace ui
