/*
 * Paints one string and works out its own size from font metrics. Setters that affect layout end
 * in changed(), which drops the two cached hints; the next sizeHint() or minimumSizeHint()
 * measures again through size_for_width(). Measuring and painting both take their options from
 * flags(), so lines break under the same rules in both.
 */
#include "kit/label/label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace kit::label {

Label::Label(const QString& id, const style::Font& font, const QColor& colour, QWidget* parent)
    : QWidget(parent), colour_(colour) {
  install_accessibility();
  setObjectName(id);
  setFont(font.qfont());
  setSizePolicy(QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred, QSizePolicy::Label));
}

void Label::set_text(const QString& text) {
  if (text == text_) return;
  text_ = text;
  // Stays true once set: a label emptied later is measured as empty text and no longer gets the
  // one-character room.
  has_text_ = has_text_ || !text.isEmpty();
  changed();
  announce_name(this);
}

void Label::set_colour(const QColor& colour) {
  if (colour == colour_) return;
  colour_ = colour;
  update();
}

void Label::set_word_wrap(bool on) {
  if (on == wrap_) return;
  wrap_ = on;
  QSizePolicy policy = sizePolicy();
  // Layouts ask for heightForWidth() by this policy flag, so it has to change together with wrap_.
  policy.setHeightForWidth(on);
  setSizePolicy(policy);
  changed();
}

void Label::set_alignment(Qt::Alignment alignment) {
  alignment_ = alignment;
  changed();
}

void Label::set_elide(bool on) {
  if (on == elide_) return;
  elide_ = on;
  QSizePolicy policy = sizePolicy();
  policy.setHorizontalPolicy(on ? QSizePolicy::Ignored : QSizePolicy::Preferred);
  setSizePolicy(policy);
  changed();
}

void Label::changed() {
  // A default QSize is invalid, which is how the hint getters know that they must measure again.
  hint_ = {};
  min_hint_ = {};
  updateGeometry();
  update();
}

void Label::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) changed();
  QWidget::changeEvent(event);
}

int Label::flags() const {
  return int(alignment_) | Qt::TextExpandTabs | Qt::TextForceLeftToRight |
         (wrap_ ? Qt::TextWordWrap : 0);
}

// Measured as Qt's plain-text label measures, so a label swapped in keeps its layout.
QSize Label::size_for_width(int width) const {
  // A negative width means no width is given. Margins are taken off before measuring and added
  // back to the result.
  const QFontMetrics m = fontMetrics();
  const QMargins margins = contentsMargins();
  const QSize extra(margins.left() + margins.right(), margins.top() + margins.bottom());
  if (!has_text_) return QSize(m.averageCharWidth(), m.lineSpacing()) + extra;
  if (minimumWidth() > 0) width = qMax(width, minimumWidth());
  const int flags = this->flags() & ~(Qt::AlignVCenter | Qt::AlignHCenter);
  const bool try_width = width < 0 && wrap_;
  if (try_width)
    width = qMin(m.averageCharWidth() * 80, maximumWidth());
  else if (width < 0)
    width = 2000;
  width -= extra.width();
  QRect box = m.boundingRect(0, 0, width, 2000, flags, text_);
  if (try_width && box.height() < 4 * m.lineSpacing() && box.width() > width / 2)
    box = m.boundingRect(0, 0, width / 2, 2000, flags, text_);
  if (try_width && box.height() < 2 * m.lineSpacing() && box.width() > width / 4)
    box = m.boundingRect(0, 0, width / 4, 2000, flags, text_);
  return (box.size() + extra).expandedTo(minimumSize());
}

QSize Label::sizeHint() const {
  if (!hint_.isValid()) hint_ = size_for_width(-1);
  return hint_;
}

QSize Label::minimumSizeHint() const {
  if (!min_hint_.isValid()) {
    const QSize hint = sizeHint();
    if (!has_text_) {
      min_hint_ = hint;
    } else {
      // At width 0 wrapped text breaks wherever it can, so this is about its widest word, while
      // unwrapped text keeps its full width.
      min_hint_ = {size_for_width(0).width(),
                   qMin(size_for_width(QWIDGETSIZE_MAX).height(), hint.height())};
    }
    if (elide_) min_hint_.setWidth(0);
  }
  return min_hint_;
}

int Label::heightForWidth(int width) const {
  return size_for_width(width).height();
}

QString Label::shown_text() const {
  if (!elide_ || wrap_) return text_;
  return fontMetrics().elidedText(text_, Qt::ElideRight, contentsRect().width());
}

A11y Label::accessibility() const {
  A11y a;
  a.role = QAccessible::StaticText;
  a.name = text_;
  return a;
}

void Label::paintEvent(QPaintEvent*) {
  if (text_.isEmpty()) return;
  QPainter p(this);
  p.setPen(colour_);
  p.drawText(contentsRect(), flags(), shown_text());
}

}  // namespace kit::label
