#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include "kit/style/font.h"

namespace panels::source_strip {

// One line of small text, clipped at the right when too long; the status line and the
// key-removal question.
class StatusLabel : public QWidget {
  Q_OBJECT
 public:
  StatusLabel(const QString& id, const kit::style::Font& font, QWidget* parent = nullptr);

  void set(QString text, QColor color);
  const QString& text() const { return text_; }
  const QColor& color() const { return color_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  QColor color_;
  QFont font_;
};

}  // namespace panels::source_strip
