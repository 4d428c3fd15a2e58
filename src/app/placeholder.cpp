/*
 * Paints an empty dark widget that can hold keyboard focus and carries a key context.
 */
#include "app/placeholder.h"

#include <QPainter>

#include "ui/key_context.h"

namespace app {

namespace {
constexpr QColor kWindowBackground{0x0b, 0x0b, 0x0d};
}

Placeholder::Placeholder(QWidget* parent) : QWidget(parent) {
  setObjectName("workspace");
  ui::set_key_context(this, "Workspace");
  // A plain QWidget refuses focus; this accepts it by Tab and click.
  setFocusPolicy(Qt::StrongFocus);
}

void Placeholder::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kWindowBackground);
}

}  // namespace app
