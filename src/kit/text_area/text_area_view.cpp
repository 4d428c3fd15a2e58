/*
 * Shows a TextArea as a widget of fixed height and translates Qt events into calls on it. Actions,
 * typed text, input-method events, mouse and wheel change the area; its notification comes back to
 * the observer set in the constructor, which refits the height, repaints, moves the scrollbar and
 * announces changes to accessibility. Painting draws the box and hands the text to AreaElement.
 * The area may be null, so event handlers test it before use.
 */
#include "kit/text_area/text_area_view.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <cmath>

#include "keys/actions.h"
#include "kit/text_area/area_element.h"
#include "kit/text_input/accessible.h"
#include "kit/text_input/text_input_view.h"
#include "ui/action.h"
#include "ui/key_context.h"
#include "ui/qtext.h"

namespace kit::text_area {

TextAreaView::TextAreaView(TextArea* area, QWidget* parent) : QWidget(parent), area_(area) {
  install_accessibility();
  // An area without a parent is adopted and dies with the view; one that has a parent stays with
  // it.
  if (!area->parent()) area->setParent(this);
  area->attach_view(this);
  setObjectName(QStringLiteral("textarea-%1").arg(ui::qtext(area->label())));
  ui::set_key_context(this, QStringLiteral("TextInput TextArea"));
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  setCursor(Qt::IBeamCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  sync_height();
  // The starting point that announce_changes later compares with, taken before the observer is
  // set.
  told_text_ = text_input::told_text(*area);
  told_caret_ = text_input::told_caret(*area);
  ui::observe(area, this, [this] {
    // The height goes first: a new line can add a visible row, and sync_scrollbar reads the
    // widget's height.
    sync_height();
    update();
    sync_scrollbar();
    if (area_) text_input::announce_changes(this, *area_, told_text_, told_caret_);
  });
  register_actions();
}

void TextAreaView::register_actions() {
  // Ties an action name to a TextArea method without arguments, and looks at area_ when the action
  // fires, not when it is bound.
  auto bind = [this](std::string_view action, void (TextArea::*op)()) {
    ui::on_action(this, action, [this, op] {
      if (!area_) return false;
      ((*area_).*op)();
      return true;
    });
  };
  bind(keys::Backspace::name, &TextArea::backspace);
  bind(keys::Delete::name, &TextArea::delete_next);
  bind(keys::Left::name, &TextArea::left);
  bind(keys::Right::name, &TextArea::right);
  bind(keys::SelectLeft::name, &TextArea::select_left);
  bind(keys::SelectRight::name, &TextArea::select_right);
  bind(keys::SelectAll::name, &TextArea::select_all);
  bind(keys::Home::name, &TextArea::home);
  bind(keys::End::name, &TextArea::end);
  bind(keys::SelectHome::name, &TextArea::select_home);
  bind(keys::SelectEnd::name, &TextArea::select_end);
  bind(keys::LineUp::name, &TextArea::line_up);
  bind(keys::LineDown::name, &TextArea::line_down);
  bind(keys::SelectLineUp::name, &TextArea::select_line_up);
  bind(keys::SelectLineDown::name, &TextArea::select_line_down);
  bind(keys::Newline::name, &TextArea::newline);
  bind(keys::ShowCharacterPalette::name, &TextArea::show_character_palette);
  bind(keys::Paste::name, &TextArea::paste);
  bind(keys::Cut::name, &TextArea::cut);
  bind(keys::Copy::name, &TextArea::copy);
  bind(keys::SubmitArea::name, &TextArea::submit);
}

void TextAreaView::overlay_scrollbar(const QString& id) {
  // A second call changes nothing, and the first id stays.
  if (scrollbar_) return;
  scroll_ = std::make_shared<scrollbar::ScrollHandle>();
  grab_ = std::make_shared<float>(0);
  scrollbar_ = new scrollbar::Scrollbar(id, scroll_, grab_, 0, this);
  connect(scrollbar_, &scrollbar::Scrollbar::scrolled, this, [this] {
    if (!area_) return;
    const long long line = std::llround(-scroll_->offset().y() / area_->style().row_height);
    area_->wheel(qreal(static_cast<long long>(area_->scroll()) - line));
  });
  sync_scrollbar();
}

// The box scrolls by whole rows: its offset is the first shown line's top.
void TextAreaView::sync_scrollbar() {
  if (!scrollbar_ || !area_) return;
  const float row = area_->style().row_height;
  const std::size_t count = area_->line_count();
  const std::size_t rows = area_->visible_rows();
  // The height of the rows out of view: 25 lines in 10 rows of 20 leave 15 * 20 = 300. Added to
  // the widget's own height below, it makes the scrollable distance exactly those rows, whatever
  // the padding.
  const float hidden = count > rows ? float(count - rows) * row : 0.0f;
  scroll_->set_offset(QPointF(0, -float(area_->scroll()) * row));
  scroll_->layout(QRectF(QPointF(mapTo(window(), QPoint(0, 0))), QSizeF(size())),
                  float(height()) + hidden, row);
  scrollbar_->sync();
}

void TextAreaView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  sync_scrollbar();
}

int TextAreaView::box_height() const {
  const auto& s = area_->style();
  // Reads area_ unchecked, so callers test it first. Four rows of 20 with padding 6 and border 1
  // give 80 + 14 = 94.
  return static_cast<int>(AreaElement(*area_).height() + 2 * (s.padding_y + s.border));
}

void TextAreaView::sync_height() {
  // Setting the height only when it differs avoids a needless new layout at each notification.
  if (area_ && height() != box_height()) setFixedHeight(box_height());
}

QRectF TextAreaView::element_bounds() const {
  const auto& s = area_->style();
  const qreal x = s.border + s.padding_x;
  const qreal y = s.border + s.padding_y;
  // A widget narrower than its borders and padding gets width 0, not a negative one.
  return QRectF(x, y, std::max(0.0, width() - 2 * x), AreaElement(*area_).height());
}

QSize TextAreaView::sizeHint() const {
  return QSize(240, area_ ? box_height() : 0);
}

QSize TextAreaView::minimumSizeHint() const {
  return QSize(0, area_ ? box_height() : 0);
}

QVariant TextAreaView::inputMethodQuery(Qt::InputMethodQuery query) const {
  if (area_) {
    QVariant answer = text_input::answer_input_method_query(query, {}, *area_);
    // An invalid answer means the shared helper has nothing for this query, and the widget's own
    // answers follow.
    if (answer.isValid()) return answer;
  }
  switch (query) {
    case Qt::ImFont:
      return area_ ? area_->font() : font();
    case Qt::ImInputItemClipRectangle:
      return QRectF(rect());
    default:
      return QWidget::inputMethodQuery(query);
  }
}

bool TextAreaView::event(QEvent* event) {
  if (event->type() == QEvent::InputMethodQuery && area_) {
    auto* query = static_cast<QInputMethodQueryEvent*>(event);
    // One event can ask several questions, one per bit. The unsigned shift drops the top bit in
    // the end, which makes bit 0 and stops the loop.
    for (unsigned bit = 1; bit != 0; bit <<= 1) {
      const auto q = static_cast<Qt::InputMethodQuery>(bit);
      if (!(query->queries() & q)) continue;
      // The value that came with the query is passed along as its argument; inputMethodQuery(q)
      // has no such argument and serves as the fallback.
      QVariant answer = text_input::answer_input_method_query(q, query->value(q), *area_);
      query->setValue(q, answer.isValid() ? answer : inputMethodQuery(q));
    }
    event->accept();
    return true;
  }
  return QWidget::event(event);
}

void TextAreaView::paintEvent(QPaintEvent*) {
  if (!area_) return;
  const auto& s = area_->style();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF outer(rect());
  QPainterPath outer_path;
  outer_path.addRoundedRect(outer, s.corner_radius, s.corner_radius);
  QPainterPath inner_path;
  // The inner radius is smaller by the border, so the ring keeps an even width round the corners:
  // radius 6 and border 1 give 5.
  inner_path.addRoundedRect(outer.adjusted(s.border, s.border, -s.border, -s.border),
                            s.corner_radius - s.border, s.corner_radius - s.border);
  const QColor& border = area_->invalid() ? s.border_invalid
                         : hasFocus()     ? s.border_focused
                                          : s.border_quiet;
  p.fillPath(outer_path.subtracted(inner_path), border);
  p.fillPath(inner_path, s.background);
  // Keeps long lines and highlights off the border.
  p.setClipPath(inner_path);
  AreaElement(*area_).paint(p, element_bounds(), hasFocus());
  // The box may have moved in the window since the last change; the track follows.
  sync_scrollbar();
}

void TextAreaView::mousePressEvent(QMouseEvent* event) {
  // Other buttons are ignored so that the event can reach the parent widget.
  if (event->button() != Qt::LeftButton || !area_) {
    event->ignore();
    return;
  }
  setFocus(Qt::MouseFocusReason);
  // The position is in the widget's coordinates, the same as the bounds recorded by the paint, so
  // no mapping is needed.
  area_->mouse_down(event->position(), event->modifiers() & Qt::ShiftModifier);
}

void TextAreaView::mouseDoubleClickEvent(QMouseEvent* event) {
  mousePressEvent(event);
}

void TextAreaView::mouseMoveEvent(QMouseEvent* event) {
  // Moves outside the box leave the selection as it was.
  if (area_ && rect().contains(event->position().toPoint())) area_->mouse_move(event->position());
}

void TextAreaView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && area_) area_->mouse_up();
}

void TextAreaView::wheelEvent(QWheelEvent* event) {
  if (!area_) {
    event->ignore();
    return;
  }
  // Sideways (a sideways wheel, or Shift with the wheel): the long lines move.
  const qreal notch = QApplication::wheelScrollLines() * area_->style().row_height / 120.0;
  const QPoint pixels = event->pixelDelta();
  const QPoint angle = event->angleDelta();
  qreal px = 0;
  // Exact pixels are preferred to wheel angles, and a real sideways turn to Shift with a vertical
  // one.
  if (pixels.x() != 0) {
    px = pixels.x();
  } else if (angle.x() != 0) {
    // Here notch is pixels per angle unit: 3 lines of 20 px over 120 units give 0.5, so a full
    // turn of 120 moves 60 px.
    px = angle.x() * notch;
  } else if (event->modifiers() & Qt::ShiftModifier) {
    px = pixels.y() != 0 ? pixels.y() : angle.y() * notch;
  }
  if (px != 0) {
    if (area_->wheel_x(px)) {
      event->accept();
    } else {
      event->ignore();
    }
    // A sideways turn ends here even if nothing moved, and never scrolls the rows as well.
    return;
  }
  qreal lines = 0;
  if (!event->pixelDelta().isNull()) {
    // Pixels become rows: 40 px with rows 20 high ask for 2 lines.
    lines = event->pixelDelta().y() / area_->style().row_height;
  } else {
    // One notch is 120 units and scrolls the desktop's usual number of lines.
    lines = event->angleDelta().y() / 120.0 * QApplication::wheelScrollLines();
  }
  if (area_->wheel(lines)) {
    event->accept();
  } else {
    event->ignore();
  }
}

void TextAreaView::keyPressEvent(QKeyEvent* event) {
  const QString text = text_input::typed_text(*event);
  // Keys that type nothing go to the base class.
  if (text.isEmpty() || !area_) {
    QWidget::keyPressEvent(event);
    return;
  }
  // Without a range, the typed text replaces the marked text or else the selection.
  area_->replace_text_in_range(std::nullopt, text_input::to_utf8(text));
}

void TextAreaView::inputMethodEvent(QInputMethodEvent* event) {
  if (area_) text_input::apply_input_method_event(*event, *area_);
  event->accept();
}

void TextAreaView::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // The border colour and the caret both depend on focus, hence the repaint.
  update();
}

void TextAreaView::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  // An unfinished composition keeps its text but loses its mark, so later typing doesn't replace
  // it.
  if (area_ && area_->marked_range()) area_->unmark_text();
  update();
}

}  // namespace kit::text_area
