#pragma once

#include <QString>
#include <QWidget>
#include <optional>

#include "kit/accessible.h"
#include "kit/style/tooltip.h"

namespace kit::tooltip {

// The small view shown next to the pointer while it rests on an element with a tooltip:
// one line of text and, optionally, a muted second text to its right (a button's shortcut).
// A text wider than the room it is given wraps at word boundaries.
class Tooltip : public QWidget, public AccessibleSource {
  Q_OBJECT
 public:
  Tooltip(QString text, std::optional<QString> detail,
          const style::TooltipStyle& style = style::kTooltip, QWidget* parent = nullptr);

  const QString& text() const { return text_; }
  const std::optional<QString>& detail() const { return detail_; }

  // The widest the tooltip may be (the window less its margins); zero: no limit.
  void set_max_width(int width);

  QSize sizeHint() const override;
  A11y accessibility() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  std::optional<QString> detail_;
  const style::TooltipStyle& style_;
  int max_width_ = 0;

  // The text's box, wrapped to the room left beside the detail and the frame.
  QRectF text_box() const;
  int text_flags() const;
};

}  // namespace kit::tooltip
