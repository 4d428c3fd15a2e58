#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>
#include <functional>

#include "panels/title_bar/style.h"

namespace panels::title_bar {

// A part of the title row that stands for the window's drag region: a left press moves the
// window, a double click runs the title-bar double-click action. The left one also draws
// the application icon and name after a spacer.
class DragArea : public QWidget {
  Q_OBJECT
 public:
  explicit DragArea(const QString& id, QWidget* parent = nullptr,
                    const TitleBarStyle& style = kTitleBar);

  void on_press(std::function<void()> fn) { on_press_ = std::move(fn); }
  void on_double_click(std::function<void()> fn) { on_double_click_ = std::move(fn); }

  // The icon (drawn 16 x 16 px) and the name, after `spacer` px.
  void set_brand(QPixmap icon, QString name, int spacer);
  // Where the icon and the name are drawn, in this area's coordinates.
  QRect icon_rect() const;
  QRect name_rect() const;
  const QString& name() const { return name_; }
  // The name's width in its font.
  int name_width() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QFont name_font() const;

  const TitleBarStyle& s_;
  QPixmap icon_;
  QString name_;
  int spacer_ = 0;
  std::function<void()> on_press_;
  std::function<void()> on_double_click_;
};

}  // namespace panels::title_bar
