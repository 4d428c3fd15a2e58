#pragma once

#include <QString>
#include <QWidget>
#include <optional>

#include "kit/accessible.h"
#include "kit/style/tooltip.h"

namespace kit::tooltip {

// The small view shown next to the pointer while it rests on an element with a tooltip:
// one line of text and, optionally, a muted second text to its right (a button's shortcut).
class Tooltip : public QWidget, public AccessibleSource {
  Q_OBJECT
 public:
  Tooltip(QString text, std::optional<QString> detail,
          const style::TooltipStyle& style = style::kTooltip, QWidget* parent = nullptr);

  const QString& text() const { return text_; }
  const std::optional<QString>& detail() const { return detail_; }

  QSize sizeHint() const override;
  A11y accessibility() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  std::optional<QString> detail_;
  const style::TooltipStyle& style_;
};

}  // namespace kit::tooltip
