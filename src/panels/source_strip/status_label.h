#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include "kit/style/font.h"

namespace panels::source_strip {

// One line of small text, cut with an ellipsis when too long; the status line and the
// key-removal question. A cut text shows whole as its tooltip and accessible description.
class StatusLabel : public QWidget {
  Q_OBJECT
 public:
  StatusLabel(const QString& id, const kit::style::Font& font, QWidget* parent = nullptr);

  void set(QString text, QColor color);
  const QString& text() const { return text_; }
  const QColor& color() const { return color_; }
  // The text as painted: cut to the width when too long.
  QString shown_text() const;
  bool cut() const { return cut_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void sync_cut();

  QString text_;
  QColor color_;
  QFont font_;
  bool cut_ = false;
};

}  // namespace panels::source_strip
