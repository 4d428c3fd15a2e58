/*
 * Lays out widgets in a line without a Qt layout. New items, a resize or a child's changed size
 * hint all lead to place(), which takes its widths from widths_for(). That function and the size
 * hints share bounds(), so what the row asks for and what it hands out rest on the same limits.
 */
#include "panels/source_strip/strip_row.h"

#include <QEvent>
#include <algorithm>
#include <numeric>

namespace panels::source_strip {

StripRow::StripRow(int gap, QWidget* parent) : QWidget(parent), gap_(gap) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void StripRow::set_items(std::vector<Item> items) {
  items_ = std::move(items);
  updateGeometry();
  place();
}

// Fills in the zero defaults and keeps floor <= minimum <= preferred: a preferred width of 60 with
// a minimum of 84 gives a minimum of 60, so no slack is negative.
StripRow::Bounds StripRow::bounds(const Item& item) const {
  Bounds b{};
  b.preferred = item.preferred > 0 ? item.preferred : item.widget->sizeHint().width();
  b.minimum = item.minimum > 0 ? std::min(item.minimum, b.preferred) : b.preferred;
  b.floor = item.floor > 0 ? std::min(item.floor, b.minimum) : b.minimum;
  return b;
}

// Example with gap 4, preferred 168 and 112, minimum 84 each and width 200: 84 px are missing and
// the slack is 84 + 28 = 112, so the items give 63 and 21 and end at 105 and 91. Below
// least_width() the floors hold and the result is wider than asked.
std::vector<int> StripRow::widths_for(int width) const {
  std::vector<Bounds> all;
  for (const auto& item : items_) all.push_back(bounds(item));
  std::vector<int> out;
  for (const auto& b : all) out.push_back(b.preferred);
  const int gaps = items_.empty() ? 0 : gap_ * int(items_.size() - 1);
  int missing = std::accumulate(out.begin(), out.end(), gaps) - width;
  // Two rounds: down to the minimums, then down to the floors.
  for (int round = 0; round < 2 && missing > 0; ++round) {
    int slack = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
      slack += out[i] - (round == 0 ? all[i].minimum : all[i].floor);
    }
    if (slack <= 0) continue;
    const int take = std::min(missing, slack);
    int taken = 0;
    std::vector<int> give(all.size(), 0);
    for (std::size_t i = 0; i < all.size(); ++i) {
      const int own = out[i] - (round == 0 ? all[i].minimum : all[i].floor);
      // Integer division rounds down: slacks of 84 and 28 with 50 to take give 37 and 12, and the
      // loop below takes the last pixel from the first item.
      give[i] = own * take / slack;
      taken += give[i];
    }
    // What rounding left over comes from the first ones with some still to give.
    for (std::size_t i = 0; i < all.size() && taken < take; ++i) {
      const int own = out[i] - give[i] - (round == 0 ? all[i].minimum : all[i].floor);
      const int more = std::min(own, take - taken);
      give[i] += more;
      taken += more;
    }
    for (std::size_t i = 0; i < all.size(); ++i) out[i] -= give[i];
    missing -= taken;
  }
  return out;
}

int StripRow::least_width() const {
  int w = items_.empty() ? 0 : gap_ * int(items_.size() - 1);
  for (const auto& item : items_) w += bounds(item).floor;
  return w;
}

QSize StripRow::sizeHint() const {
  int w = items_.empty() ? 0 : gap_ * int(items_.size() - 1);
  for (const auto& item : items_) w += bounds(item).preferred;
  return QSize(w, height());
}

QSize StripRow::minimumSizeHint() const {
  return QSize(least_width(), height());
}

bool StripRow::event(QEvent* event) {
  // An element's size hint changed (a button's new label): place them again and tell the strip.
  if (event->type() == QEvent::LayoutRequest) {
    updateGeometry();
    place();
  }
  return QWidget::event(event);
}

void StripRow::resizeEvent(QResizeEvent*) {
  place();
}

void StripRow::place() {
  const auto widths = widths_for(width());
  int x = 0;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    QWidget* w = items_[i].widget;
    // An item without a usable height hint keeps its present height; none gets taller than the
    // row.
    const int h =
        std::min(height(), w->sizeHint().height() > 0 ? w->sizeHint().height() : w->height());
    w->setGeometry(x, (height() - h) / 2, widths[i], h);
    x += widths[i] + gap_;
  }
}

}  // namespace panels::source_strip
