#pragma once

#include "panels/title_bar/style.h"

namespace panels::title_bar {

// What a render decides from the window before placing anything.
struct LayoutMode {
  bool own_buttons_shown = false;
  int left_inset = 0;
  bool compact = false;
  int row_padding = 0;  // both sides together
};

// `system_buttons`: the system draws its window buttons inside the row (see
// system_buttons_in_row); only then does the row keep room for them.
LayoutMode layout_mode(int viewport_width, bool own_mode, bool full_screen, bool system_buttons,
                       const TitleBarStyle& s = kTitleBar);

// The left drag area's minimum: it mirrors the right-hand cluster's stored width `right`
// but never squeezes the filter below its minimum.
int left_min_width(int viewport_width, int row_padding, float right,
                   const TitleBarStyle& s = kTitleBar);

// The drag area's own width: the spacer, the icon and the name with their gaps.
int left_content_width(const LayoutMode& mode, int name_width, const TitleBarStyle& s = kTitleBar);

// Horizontal spans of the title row's four parts.
struct Span {
  int x = 0;
  int width = 0;
  bool operator==(const Span&) const = default;
};
struct RowGeometry {
  Span left;
  Span filter;
  Span middle;
  Span right;
};

// Lays the row out as a flex row: the drag areas grow alike, the filter keeps 340 px while
// there is room and shrinks to 160 px, the cluster never shrinks and ends at the right edge.
RowGeometry place_row(int row_width, int viewport_width, const LayoutMode& mode, float stored_right,
                      int right_width, int left_content, const TitleBarStyle& s = kTitleBar);

}  // namespace panels::title_bar
