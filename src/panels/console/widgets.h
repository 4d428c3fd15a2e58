#pragma once

#include <QColor>
#include <QWidget>

class QHBoxLayout;

namespace panels::console {

// The toolbar row and the input row of the RCON, Log and Chat tabs: children centred in a
// row, 8 px apart, 6 px above and below and 12 px at the sides, with an optional hairline on
// the top or bottom edge.
class Bar : public QWidget {
  Q_OBJECT
 public:
  enum class Border { None, Top, Bottom };
  explicit Bar(Border border, QWidget* parent = nullptr);
  QHBoxLayout* row() const { return row_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Border border_;
  QHBoxLayout* row_;
};

// The 8 px status dot.
class Dot : public QWidget {
  Q_OBJECT
 public:
  explicit Dot(QWidget* parent = nullptr);
  void set_color(QColor color);
  QColor color() const { return color_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
};

}  // namespace panels::console
