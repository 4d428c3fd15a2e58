#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include "kit/label/label.h"
#include "kit/style/font.h"

class QHBoxLayout;

namespace kit::empty_state {
class EmptyState;
}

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

// The terminal window icon of the RCON and Log tabs: 24 by 24, stroked in the text colour.
extern const char kTerminalIcon[];

// A one-line painted text in a style's font and colour.
kit::label::Label* text_label(const QString& text, const kit::style::Font& font, QColor color,
                              QWidget* parent);
// The compact empty state the tabs show in their body.
kit::empty_state::EmptyState* body_empty(const QString& id, const char* svg, const QString& title,
                                         QWidget* parent);

}  // namespace panels::console
