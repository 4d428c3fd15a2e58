#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace model::selection {

// A list's selection: one flag per entry, their count, a focus and an anchor. Every index is
// an entry index, never a display position. The list that owns it keeps its size equal to
// the number of entries (resize, insert, remap); indices past the end select nothing.
class Selection {
 public:
  // Modes of extend: 0 toggles one row, 1 selects a range alone, others add a range.
  static constexpr std::uint8_t kToggle = 0;
  static constexpr std::uint8_t kRange = 1;
  static constexpr std::uint8_t kAddRange = 2;

  std::optional<std::size_t> anchor() const { return anchor_; }  // where a range starts
  std::optional<std::size_t> focus() const { return focus_; }    // where keyboard navigation stands
  std::uint64_t count() const { return count_; }                 // selected entries
  bool is_selected(std::size_t index) const { return index < selected_.size() && selected_[index]; }

  // A click with modifiers on the row at display position `position`.
  void extend(const std::vector<std::size_t>& visible, std::size_t position, std::uint8_t mode);
  // That entry alone, focused and the anchor.
  void select_only(std::size_t index);
  // Adds every visible entry; with no focus the first visible entry takes it (and the anchor).
  void select_all(const std::vector<std::size_t>& visible);
  // Moves the focus only.
  void set_focus(std::size_t index) { focus_ = index; }

  // Drops selected rows that are no longer visible and keeps a focus and a selection.
  void retain_visible(const std::vector<std::size_t>& visible);

  // The selected rows in display order.
  std::vector<std::size_t> selected_in(const std::vector<std::size_t>& visible) const;

  // Nothing selected; focus and anchor stay.
  void clear();

  // Keeping step with the entries: grows or shrinks to `size` flags (new ones unselected),
  // inserts `n` unselected entries at `at`, or moves every flag, the focus and the anchor to
  // the new index of its entry (none: the entry is gone).
  void resize(std::size_t size);
  void insert(std::size_t at, std::size_t n);
  void remap(const std::vector<std::optional<std::size_t>>& old_to_new, std::size_t size);

 private:
  void recount();

  std::optional<std::size_t> anchor_;
  std::optional<std::size_t> focus_;
  std::vector<bool> selected_;  // one flag per entry
  std::uint64_t count_ = 0;     // set flags
};

}  // namespace model::selection
