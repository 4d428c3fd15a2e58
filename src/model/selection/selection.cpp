#include "model/selection/selection.h"

#include <algorithm>

namespace model::selection {

namespace {

std::optional<std::size_t> position_of(const std::vector<std::size_t>& visible,
                                       std::optional<std::size_t> index) {
  if (!index) return std::nullopt;
  auto it = std::find(visible.begin(), visible.end(), *index);
  if (it == visible.end()) return std::nullopt;
  return static_cast<std::size_t>(it - visible.begin());
}

}  // namespace

void Selection::clear() {
  std::fill(selected.begin(), selected.end(), false);
  count = 0;
}

void Selection::recount() {
  count = static_cast<std::uint64_t>(std::count(selected.begin(), selected.end(), true));
}

void Selection::extend(const std::vector<std::size_t>& visible, std::size_t position,
                       std::uint8_t mode) {
  if (position >= visible.size()) return;
  std::size_t target = visible[position];
  if (mode == kToggle) {
    if (target < selected.size()) {
      bool was = selected[target];
      if (!(was && count == 1)) {
        selected[target] = !was;
        count = was ? count - 1 : count + 1;
      }
    }
    focus = target;
    anchor = target;
    return;
  }
  auto anchor_pos = position_of(visible, anchor);
  std::size_t start = position;
  if (anchor_pos) {
    start = *anchor_pos;
  } else if (auto focus_pos = position_of(visible, focus)) {
    start = *focus_pos;
  }
  if (mode == kRange) clear();
  auto [lo, hi] = std::minmax(start, position);
  for (std::size_t p = lo; p <= hi; ++p) {
    std::size_t index = visible[p];
    if (index < selected.size() && !selected[index]) {
      selected[index] = true;
      ++count;
    }
  }
  if (!anchor_pos) anchor = visible[start];
  focus = target;
}

void Selection::retain_visible(const std::vector<std::size_t>& visible) {
  if (count > 0) {
    std::vector<bool> shown(selected.size(), false);
    for (std::size_t index : visible) {
      if (index < shown.size()) shown[index] = true;
    }
    std::uint64_t kept = 0;
    for (std::size_t i = 0; i < selected.size(); ++i) {
      if (selected[i] && !shown[i]) selected[i] = false;
      kept += selected[i];
    }
    count = kept;
  }
  if (!focus) {
    if (visible.empty()) {
      focus.reset();
      anchor.reset();
    } else {
      focus = visible.front();
      anchor = visible.front();
    }
  }
  if (count == 0 && focus && position_of(visible, focus) && *focus < selected.size()) {
    selected[*focus] = true;
    count = 1;
    anchor = focus;
  }
}

std::vector<std::size_t> Selection::selected_in(const std::vector<std::size_t>& visible) const {
  std::vector<std::size_t> out;
  if (count == 0) return out;
  for (std::size_t index : visible) {
    if (is_selected(index)) out.push_back(index);
  }
  return out;
}

}  // namespace model::selection
