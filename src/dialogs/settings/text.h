#pragma once

#include <QAccessible>
#include <QColor>
#include <QString>
#include <QWidget>

#include "kit/accessible.h"
#include "kit/style/font.h"

namespace dialogs::settings {

// A painted text of the dialog: one clipped line, or wrapped lines (clipped to the height
// the owner gives it). Owners change its text and colour on every redraw.
class Text : public QWidget, public kit::AccessibleSource {
  Q_OBJECT
 public:
  Text(const QString& id, const kit::style::Font& font, QColor color, bool wrap = false,
       QWidget* parent = nullptr);
  // In the sans face at `size` px.
  Text(const QString& id, float size, QColor color, bool wrap = false, QWidget* parent = nullptr);

  void set_text(const QString& text);
  void set_color(QColor color);
  void set_role(QAccessible::Role role) { role_ = role; }
  void set_padding(int left, int top, int bottom);

  const QString& text() const { return text_; }
  QColor color() const { return color_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return wrap_; }
  int heightForWidth(int width) const override;
  kit::A11y accessibility() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect text_rect() const;

  QString text_;
  QColor color_;
  bool wrap_;
  QAccessible::Role role_ = QAccessible::StaticText;
  int left_ = 0;
  int top_ = 0;
  int bottom_ = 0;
};

}  // namespace dialogs::settings
