#pragma once

#include <QWidget>
#include <vector>

namespace panels::source_strip {

// The filter row's elements side by side, centred in the row's height. With less room than
// they want, the elements that can shrink (selects and fields) give way: first down to their
// least comfortable width, then further down to their floor, each in proportion to what it has
// to give; buttons keep their width.
class StripRow : public QWidget {
  Q_OBJECT
 public:
  struct Item {
    QWidget* widget = nullptr;
    int preferred = 0;  // 0: the widget's own size hint
    int minimum = 0;    // 0: as preferred (it does not shrink)
    int floor = 0;      // 0: as minimum
  };

  StripRow(int gap, QWidget* parent = nullptr);

  void set_items(std::vector<Item> items);
  // The width each item gets in a row `width` px wide, in item order.
  std::vector<int> widths_for(int width) const;
  // The least width that still shows every element at its floor.
  int least_width() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Bounds {
    int preferred, minimum, floor;
  };
  Bounds bounds(const Item& item) const;
  void place();

  int gap_;
  std::vector<Item> items_;
};

}  // namespace panels::source_strip
