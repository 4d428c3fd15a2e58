#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace panels::source_strip {

// One line of small text, clipped at the right when too long; the status line and the
// key-removal question.
class StatusLabel : public QWidget {
  Q_OBJECT
 public:
  StatusLabel(const QString& id, float size, QWidget* parent = nullptr);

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
  float size_;
};

}  // namespace panels::source_strip
