/*
 * Holds the content and options of a message block and keeps its column up to date. A setter
 * stores its value and calls rebuild, which makes the icon anew, sets the button heights, moves
 * the column into or out of a scroll area and runs the resize step by hand. That step measures the
 * content, sizes the column and has it place its parts. Height queries use the same column routine
 * without placing.
 */
#include "kit/empty_state/empty_state.h"

#include <QResizeEvent>
#include <QScrollArea>

#include "kit/button/button.h"
#include "kit/empty_state/column.h"
#include "kit/scrollbar/area.h"

namespace kit::empty_state {

// Keeps a reference to the style, which must outlive the widget. The column has to exist before
// rebuild uses it.
EmptyState::EmptyState(const QString& id, QString title, QWidget* parent,
                       const style::EmptyStateStyle& style)
    : QWidget(parent), s_(style), title_(std::move(title)) {
  install_accessibility();
  setObjectName(id);
  column_ = new Column(this, this);
  rebuild();
}

EmptyState& EmptyState::set_title(QString title) {
  if (title == title_) return *this;
  title_ = std::move(title);
  rebuild();
  return *this;
}
EmptyState& EmptyState::svg(QByteArray markup) {
  icon_ = SvgIcon{std::move(markup)};
  rebuild();
  return *this;
}
EmptyState& EmptyState::image(QString path, float preferred_size) {
  icon_ = ImageIcon{std::move(path), preferred_size};
  rebuild();
  return *this;
}
// An unset text differs from an empty one, so a first call with an empty string is stored and
// takes up its margin.
EmptyState& EmptyState::text(QString text) {
  if (text == text_) return *this;
  text_ = std::move(text);
  rebuild();
  return *this;
}
EmptyState& EmptyState::extra(QWidget* element) {
  delete extra_.data();
  extra_ = element;
  if (element) element->setParent(column_);
  rebuild();
  return *this;
}
EmptyState& EmptyState::primary(button::Button* b) {
  delete primary_.data();
  primary_ = b;
  if (b) {
    b->setParent(column_);
    b->style(button::ButtonStyle::Primary);
  }
  rebuild();
  return *this;
}
EmptyState& EmptyState::secondary(button::Button* b) {
  delete secondary_.data();
  secondary_ = b;
  if (b) b->setParent(column_);
  rebuild();
  return *this;
}
EmptyState& EmptyState::footnote(QString text) {
  if (text == footnote_) return *this;
  footnote_ = std::move(text);
  rebuild();
  return *this;
}
EmptyState& EmptyState::compact(bool on) {
  if (on == compact_) return *this;
  compact_ = on;
  rebuild();
  return *this;
}
EmptyState& EmptyState::set_inline(bool on) {
  if (on == inline_) return *this;
  inline_ = on;
  rebuild();
  return *this;
}
EmptyState& EmptyState::error(bool on) {
  if (on == error_) return *this;
  error_ = on;
  rebuild();
  return *this;
}

const style::EmptySize& EmptyState::size_style() const {
  return compact_ ? s_.compact : s_.full;
}

QColor EmptyState::icon_color() const {
  return error_ ? s_.icon_error : s_.icon;
}

QWidget* EmptyState::icon_widget() const {
  return column_->icon();
}

QRect EmptyState::badge_rect() const {
  const QRect r = column_->badge_rect();
  // mapTo counts in the scroll offset, so the result moves as the content scrolls.
  return r.isNull() ? r : r.translated(column_->mapTo(this, QPoint(0, 0)));
}

QRect EmptyState::column_rect() const {
  return column_->column_rect().translated(column_->mapTo(this, QPoint(0, 0)));
}

void EmptyState::rebuild() {
  const auto& z = size_style();
  // An icon's size and colour are fixed when it is built, so a change of compact or error needs a
  // new one.
  column_->set_icon(icon_ ? icon_element(*icon_, z.icon, icon_color()) : nullptr);
  for (button::Button* b : {primary_.data(), secondary_.data()}) {
    if (!b) continue;
    b->height(z.button_height);
    b->show();
  }
  if (extra_) extra_->show();
  // Only a block that fills its parent scrolls; an inline one grows with its content.
  if (!inline_ && !scroll_) {
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAutoFillBackground(false);
    scroll_->setWidget(column_);
    // QScrollArea::setWidget turns the widget's background fill on, so this must come after it.
    column_->setAutoFillBackground(false);
    // The area itself is no focus stop: it has no name and draws no focus mark, and its
    // buttons are stops of their own (reaching one brings it into view).
    scroll_->setFocusPolicy(Qt::NoFocus);
    kit::scrollbar::overlay_scrollbar(scroll_, objectName() + "-scrollbar");
  } else if (inline_ && scroll_) {
    // Taken out before the delete, or the column would be destroyed with its scroll area.
    scroll_->takeWidget();
    column_->setParent(this);
    column_->show();
    delete scroll_;
    scroll_ = nullptr;
  }
  setSizePolicy(QSizePolicy::Preferred, inline_ ? QSizePolicy::Fixed : QSizePolicy::Expanding);
  updateGeometry();
  // New content need not change the size, so no resize event may come; the handler ignores its
  // argument.
  resizeEvent(nullptr);
  column_->update();
}

int EmptyState::heightForWidth(int width) const {
  return column_->layout_for(width, false);
}

QSize EmptyState::sizeHint() const {
  // With a column maximum of 420, a width of 0 gives 420 and 600 stays 600.
  const int w = std::max(width(), qRound(s_.column_max));
  return QSize(w, column_->layout_for(w, false));
}

void EmptyState::resizeEvent(QResizeEvent*) {
  const int needed = column_->layout_for(width(), false);
  if (scroll_) {
    scroll_->setGeometry(rect());
    // The area fits the column to its viewport; this minimum keeps it taller when the content
    // needs more, and the excess scrolls.
    column_->setMinimumHeight(needed);
  } else {
    // Drops the minimum left over from scrolling mode.
    column_->setMinimumHeight(0);
    column_->setGeometry(0, 0, width(), std::max(needed, height()));
  }
  // Column::resizeEvent places too, but only when the column's size changes; new content at the
  // same size needs this call.
  column_->layout_for(column_->width(), true);
  column_->update();
}

A11y EmptyState::accessibility() const {
  A11y a;
  a.role = QAccessible::Grouping;
  a.name = title_;
  return a;
}

}  // namespace kit::empty_state
