/*
 * Turns clicks, filtering and edits of a list into changes to a flag vector, and updates count_ in
 * the same call so reading the count never scans. Callers pass the display order as `visible`;
 * positions are translated through it to entry indices before a flag is touched. Focus and anchor
 * are stored without a bounds or visibility check, so code that relies on them looks them up again
 * first.
 */
#include "model/selection/selection.h"

#include <algorithm>

namespace model::selection {

namespace {

// Linear search; an unset index and a hidden entry both give nullopt, so callers need a single
// fallback.
std::optional<std::size_t> position_of(const std::vector<std::size_t>& visible,
                                       std::optional<std::size_t> index) {
  if (!index) return std::nullopt;
  auto it = std::find(visible.begin(), visible.end(), *index);
  if (it == visible.end()) return std::nullopt;
  return static_cast<std::size_t>(it - visible.begin());
}

}  // namespace

void Selection::clear() {
  std::fill(selected_.begin(), selected_.end(), false);
  count_ = 0;
}

void Selection::recount() {
  count_ = static_cast<std::uint64_t>(std::count(selected_.begin(), selected_.end(), true));
}

// Only shrinking can drop set flags, so growth skips the recount. Focus and anchor are left as
// they are.
void Selection::resize(std::size_t size) {
  const bool shrinks = size < selected_.size();
  selected_.resize(size, false);
  if (shrinks) recount();
}

// A position past the end appends. The new flags are false, so count_ still holds. With at = 2 and
// n = 3, a focus on 2 moves to 5 while a focus on 1 stays.
void Selection::insert(std::size_t at, std::size_t n) {
  at = std::min(at, selected_.size());
  selected_.insert(selected_.begin() + static_cast<std::ptrdiff_t>(at), n, false);
  auto shifted = [at, n](std::optional<std::size_t> index) {
    if (index && *index >= at) return std::optional<std::size_t>(*index + n);
    return index;
  };
  focus_ = shifted(focus_);
  anchor_ = shifted(anchor_);
}

// Entries beyond the end of old_to_new lose their flag. Two old entries may map to one new index
// and then share a flag, which is why the count is taken afresh instead of carried over.
void Selection::remap(const std::vector<std::optional<std::size_t>>& old_to_new, std::size_t size) {
  std::vector<bool> next(size, false);
  const std::size_t n = std::min(selected_.size(), old_to_new.size());
  for (std::size_t old = 0; old < n; ++old) {
    if (selected_[old] && old_to_new[old] && *old_to_new[old] < size) next[*old_to_new[old]] = true;
  }
  auto remapped = [&old_to_new](std::optional<std::size_t> index) -> std::optional<std::size_t> {
    if (!index || *index >= old_to_new.size()) return std::nullopt;
    return old_to_new[*index];
  };
  focus_ = remapped(focus_);
  anchor_ = remapped(anchor_);
  selected_ = std::move(next);
  recount();
}

// An index past the end still takes focus and anchor, but leaves nothing selected.
void Selection::select_only(std::size_t index) {
  clear();
  if (index < selected_.size()) {
    selected_[index] = true;
    count_ = 1;
  }
  focus_ = index;
  anchor_ = index;
}

void Selection::select_all(const std::vector<std::size_t>& visible) {
  for (std::size_t index : visible) {
    // Testing the flag first keeps count_ right when a row is already selected or listed twice.
    if (index < selected_.size() && !selected_[index]) {
      selected_[index] = true;
      ++count_;
    }
  }
  if (!focus_ && !visible.empty()) focus_ = visible.front();
  if (!anchor_) anchor_ = focus_;
}

void Selection::extend(const std::vector<std::size_t>& visible, std::size_t position,
                       std::uint8_t mode) {
  if (position >= visible.size()) return;
  std::size_t target = visible[position];
  if (mode == kToggle) {
    if (target < selected_.size()) {
      bool was = selected_[target];
      // The last selected row cannot be toggled off; the click then only moves focus and anchor.
      if (!(was && count_ == 1)) {
        selected_[target] = !was;
        count_ = was ? count_ - 1 : count_ + 1;
      }
    }
    focus_ = target;
    anchor_ = target;
    return;
  }
  // The range starts at the anchor if it is visible, else at the focus, else at the clicked row
  // itself.
  auto anchor_pos = position_of(visible, anchor_);
  std::size_t start = position;
  if (anchor_pos) {
    start = *anchor_pos;
  } else if (auto focus_pos = position_of(visible, focus_)) {
    start = *focus_pos;
  }
  if (mode == kRange) clear();
  // Both ends are included and either may come first: anchor at position 5 and a click on 2
  // selects positions 2 to 5.
  auto [lo, hi] = std::minmax(start, position);
  for (std::size_t p = lo; p <= hi; ++p) {
    std::size_t index = visible[p];
    if (index < selected_.size() && !selected_[index]) {
      selected_[index] = true;
      ++count_;
    }
  }
  // A visible anchor stays put, so successive range clicks pivot on the same row.
  if (!anchor_pos) anchor_ = visible[start];
  focus_ = target;
}

void Selection::retain_visible(const std::vector<std::size_t>& visible) {
  if (count_ > 0) {
    std::vector<bool> shown(selected_.size(), false);
    for (std::size_t index : visible) {
      if (index < shown.size()) shown[index] = true;
    }
    std::uint64_t kept = 0;
    for (std::size_t i = 0; i < selected_.size(); ++i) {
      if (selected_[i] && !shown[i]) selected_[i] = false;
      kept += selected_[i];
    }
    count_ = kept;
  }
  if (!focus_) {
    if (visible.empty()) {
      focus_.reset();
      anchor_.reset();
    } else {
      focus_ = visible.front();
      anchor_ = visible.front();
    }
  }
  // An empty selection falls back to the focused row, but only if that row is visible; a hidden
  // focus is kept and selects nothing.
  if (count_ == 0 && focus_ && position_of(visible, focus_) && *focus_ < selected_.size()) {
    selected_[*focus_] = true;
    count_ = 1;
    anchor_ = focus_;
  }
}

// Selected entries missing from `visible` are left out, so the result can be shorter than count().
std::vector<std::size_t> Selection::selected_in(const std::vector<std::size_t>& visible) const {
  std::vector<std::size_t> out;
  if (count_ == 0) return out;
  for (std::size_t index : visible) {
    if (is_selected(index)) out.push_back(index);
  }
  return out;
}

}  // namespace model::selection
