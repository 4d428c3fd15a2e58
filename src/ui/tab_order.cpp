/*
 * Works out the Tab order from the widget tree on each call and keeps nothing between calls.
 * tab_stops numbers the focus chain, then collect and collect_children recurse: each child's stops
 * form a group, and sibling groups are sorted by chain position, then by geometry, and joined.
 * next_tab_stop finds a place in the finished list and steps from it.
 */
#include "ui/tab_order.h"

#include <QHash>
#include <algorithm>
#include <limits>

namespace ui {

namespace {

using Chain = QHash<const QWidget*, int>;

// A child with the stops found inside it, sorted as one block. chain_at is the lowest focus chain
// position among those stops.
struct Group {
  QWidget* widget;
  std::vector<QWidget*> stops;
  int chain_at;
};

// One wholly above the other, or left of it where their rows overlap.
bool drawn_before(const QWidget* a, const QWidget* b) {
  // Geometry is relative to the parent, so only siblings can be compared. Two that overlap in both
  // directions give false either way round and keep their chain order.
  const QRect ra = a->geometry();
  const QRect rb = b->geometry();
  if (ra.y() + ra.height() <= rb.y()) return true;
  if (rb.y() + rb.height() <= ra.y()) return false;
  return ra.x() + ra.width() <= rb.x();
}

int chain_at(const Chain& chain, const std::vector<QWidget*>& stops) {
  int first = std::numeric_limits<int>::max();
  // The running minimum is the default for a widget missing from the chain, so it changes nothing.
  // If none is found the result is the largest int, which sorts last.
  for (QWidget* w : stops) first = std::min(first, chain.value(w, first));
  return first;
}

void collect(QWidget* widget, const QWidget* root, const Chain& chain, std::vector<QWidget*>& out);

void collect_children(QWidget* widget, const QWidget* root, const Chain& chain,
                      std::vector<QWidget*>& out) {
  std::vector<Group> groups;
  for (QObject* o : widget->children()) {
    auto* child = qobject_cast<QWidget*>(o);
    if (!child || child->isWindow() || child->isHidden()) continue;
    Group g{child, {}, 0};
    collect(child, root, chain, g.stops);
    if (g.stops.empty()) continue;
    g.chain_at = chain_at(chain, g.stops);
    groups.push_back(std::move(g));
  }
  // The focus chain first: panels set their own order there.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const Group& a, const Group& b) { return a.chain_at < b.chain_at; });
  // Then the drawn order wherever it is plain. An insertion pass: the relation need not be
  // transitive where siblings overlap.
  for (std::size_t i = 1; i < groups.size(); ++i) {
    // A group moves up only past neighbours it is plainly drawn before, and stops at the first
    // where that fails.
    for (std::size_t j = i; j > 0 && drawn_before(groups[j].widget, groups[j - 1].widget); --j) {
      std::swap(groups[j], groups[j - 1]);
    }
  }
  for (auto& g : groups) out.insert(out.end(), g.stops.begin(), g.stops.end());
}

void collect(QWidget* widget, const QWidget* root, const Chain& chain, std::vector<QWidget*>& out) {
  if (widget->isHidden() || widget->width() <= 0 || widget->height() <= 0) return;
  // A widget that is itself a stop comes before the stops inside it.
  if (is_tab_stop(widget, root)) out.push_back(widget);
  auto* ordered = dynamic_cast<const TabOrdered*>(widget);
  if (!ordered) {
    collect_children(widget, root, chain, out);
    return;
  }
  std::vector<QWidget*> rest;
  collect_children(widget, root, chain, rest);
  const auto named = ordered->tab_order();
  for (QWidget* w : named) {
    // Keeps only names that are real stops inside this widget and not yet listed. With stops a, b,
    // c and the order c, x, a, the result is c, a, b.
    if (std::find(rest.begin(), rest.end(), w) != rest.end() &&
        std::find(out.begin(), out.end(), w) == out.end()) {
      out.push_back(w);
    }
  }
  for (QWidget* w : rest) {
    if (std::find(named.begin(), named.end(), w) == named.end()) out.push_back(w);
  }
}

}  // namespace

bool is_tab_stop(const QWidget* widget, const QWidget* root) {
  if (!widget || !root) return false;
  if ((widget->focusPolicy() & Qt::TabFocus) != Qt::TabFocus || !widget->isEnabled() ||
      widget->focusProxy()) {
    return false;
  }
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (w->isHidden() || w->width() <= 0 || w->height() <= 0) return false;
    // Tested before isWindow, since the root may itself be a window. Running out of parents means
    // the widget is not inside the root.
    if (w == root) return true;
    if (w->isWindow()) return false;
  }
  return false;
}

std::vector<QWidget*> tab_stops(QWidget* root) {
  std::vector<QWidget*> out;
  if (!root) return out;
  Chain chain;
  int i = 0;
  for (QWidget* w = root->nextInFocusChain(); w && w != root; w = w->nextInFocusChain()) {
    // Ends the walk if the chain loops without coming back to the root.
    if (chain.contains(w)) break;
    chain.insert(w, i++);
  }
  collect(root, root, chain, out);
  return out;
}

QWidget* next_tab_stop(QWidget* root, QWidget* from, bool forward) {
  const auto stops = tab_stops(root);
  if (stops.empty()) return nullptr;
  const auto n = static_cast<std::ptrdiff_t>(stops.size());
  auto step = [&](std::ptrdiff_t at) {
    // Wraps at both ends: with 5 stops, -1 becomes 4 and 5 becomes 0. The added n is needed
    // because % keeps the sign of a negative number.
    return stops[static_cast<std::size_t>(((at % n) + n) % n)];
  };
  for (QWidget* w = from; w && w != root; w = w->parentWidget()) {
    const auto it = std::find(stops.begin(), stops.end(), w);
    if (it != stops.end()) return step((it - stops.begin()) + (forward ? 1 : -1));
    // Inside a part that holds stops: its first one, or the one before it.
    const auto inside =
        std::find_if(stops.begin(), stops.end(), [w](QWidget* s) { return w->isAncestorOf(s); });
    // With stops a, b, c and `from` a label in a panel holding b and c, forward gives b and
    // backward gives a.
    if (inside != stops.end()) return step((inside - stops.begin()) - (forward ? 0 : 1));
  }
  // Reached when `from` is null, is the root, or has no stop around it below the root.
  return forward ? stops.front() : stops.back();
}

}  // namespace ui
