/*
 * Computes the title row's geometry from plain numbers, without touching a widget. layout_mode
 * comes first, since its insets and padding feed the width helpers and place_row, which divides
 * the row among the left area, filter, middle area and right cluster.
 */
#include "panels/title_bar/layout.h"

#include <algorithm>
#include <cmath>

namespace panels::title_bar {

LayoutMode layout_mode(int viewport_width, bool own_mode, bool full_screen, bool system_buttons,
                       const TitleBarStyle& s) {
  LayoutMode m;
  m.own_buttons_shown = own_mode && !full_screen;
  const bool room = system_buttons && !full_screen && !own_mode;
  m.left_inset = int(room ? s.inset_default : s.inset_bare);
  // The own buttons need more room, so a 1300 px window is compact with them (below 1492) and not
  // without them (above 1200).
  const int threshold = int(m.own_buttons_shown ? s.compact_threshold_own : s.compact_threshold);
  m.compact = viewport_width < threshold;
  m.row_padding = m.own_buttons_shown ? 0 : 2 * int(s.row_padding);
  return m;
}

int left_min_width(int viewport_width, int row_padding, float right, const TitleBarStyle& s) {
  // With right = 500, a 1000 px viewport and 16 px padding leave 1000 - 16 - 16 - 160 - 500 = 308,
  // which becomes the minimum; at 1200 px the room is 508 and the full 500 is used.
  const float room = static_cast<float>(viewport_width - row_padding - 2 * int(s.row_gap) -
                                        int(s.filter_min_width)) -
                     right;
  return static_cast<int>(std::lround(std::min(right, std::max(0.0f, room))));
}

int left_content_width(const LayoutMode& mode, int name_width, const TitleBarStyle& s) {
  const int gap = int(s.left_gap);
  // The inset counts from the row's edge while the icon adds its own gap, so that gap comes off
  // here: 84 - 6 = 78 for system buttons, 8 - 6 + 8 = 10 for own ones.
  const int spacer =
      std::max(0, mode.left_inset - gap + (mode.own_buttons_shown ? int(s.own_inset_extra) : 0));
  return spacer + gap + int(s.icon) + gap + name_width;
}

RowGeometry place_row(int row_width, int viewport_width, const LayoutMode& mode, float stored_right,
                      int right_width, int left_content, const TitleBarStyle& s) {
  const int pad = mode.row_padding / 2;
  const int row_gap = int(s.row_gap);
  const int filter_width = int(s.filter_width);
  const int filter_min_width = int(s.filter_min_width);
  const int min_left = left_min_width(viewport_width, mode.row_padding, stored_right, s);
  const int avail = std::max(0, row_width - mode.row_padding - 3 * row_gap - right_width);

  int left = 0;
  int filter = filter_width;
  int middle = 0;
  const int free = avail - left_content - filter_width;
  if (free >= 0) {
    // Both drag areas grow alike; the left one keeps at least its minimum.
    left = std::max(left_content + free / 2, min_left);
    middle = avail - filter - left;
    // The minimum can push the left area past its half. With avail 1000 and left 700 the middle
    // would be -40, so the filter drops from 340 to 300 and the middle to 0.
    if (middle < 0) {
      filter = std::max(filter_min_width, avail - left);
      middle = std::max(0, avail - filter - left);
    }
  } else {
    // Too narrow: the filter shrinks first, then the left area gives up its room.
    filter = std::max(filter_min_width, avail - std::max(left_content, min_left));
    left = std::max(0, avail - filter);
  }

  RowGeometry g;
  g.left = {pad, left};
  g.filter = {g.left.x + left + row_gap, filter};
  g.middle = {g.filter.x + filter + row_gap, middle};
  g.right = {row_width - pad - right_width, right_width};
  // The middle area ends where the cluster begins, whatever rounding left over.
  g.middle.width = std::max(0, g.right.x - row_gap - g.middle.x);
  return g;
}

}  // namespace panels::title_bar
