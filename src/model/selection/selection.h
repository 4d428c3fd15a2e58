#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace model::selection {

// A list's selection. Every index is an entry index, never a display position.
struct Selection {
  std::optional<std::size_t> anchor;  // where a range starts
  std::optional<std::size_t> focus;   // where keyboard navigation stands
  std::vector<bool> selected;         // one flag per entry
  std::uint64_t count = 0;            // set flags

  // Modes of extend: 0 toggles one row, 1 selects a range alone, others add a range.
  static constexpr std::uint8_t kToggle = 0;
  static constexpr std::uint8_t kRange = 1;
  static constexpr std::uint8_t kAddRange = 2;

  // A click with modifiers on the row at display position `position`.
  void extend(const std::vector<std::size_t>& visible, std::size_t position, std::uint8_t mode);

  // Drops selected rows that are no longer visible and keeps a focus and a selection.
  void retain_visible(const std::vector<std::size_t>& visible);

  // The selected rows in display order.
  std::vector<std::size_t> selected_in(const std::vector<std::size_t>& visible) const;

  bool is_selected(std::size_t index) const { return index < selected.size() && selected[index]; }
  void clear();
  void recount();
};

}  // namespace model::selection
