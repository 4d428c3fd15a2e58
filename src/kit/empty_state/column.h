#pragma once

#include <QPointer>
#include <QWidget>

namespace kit::empty_state {

class EmptyState;

// The content of an empty state: lays out and paints the texts, places the icon, extra
// element and buttons, centred in a column of at most the style's maximum width.
class Column : public QWidget {
 public:
  Column(EmptyState* state, QWidget* parent);

  // Lays the content out for a block `width` wide; returns the height it needs (padding
  // included).
  int layout_for(int width, bool place);
  void set_icon(QWidget* icon);
  QWidget* icon() const { return icon_; }
  QRect badge_rect() const { return badge_; }
  QRect column_rect() const { return column_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  EmptyState* state_;
  QPointer<QWidget> icon_;
  QRect badge_;
  QRect column_;
  QRectF title_rect_;
  QRectF text_rect_;
  QRectF footnote_rect_;
};

}  // namespace kit::empty_state
