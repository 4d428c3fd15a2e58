/*
 * Joins Qt's widget events to a TextInput and paints it. Bound actions, the mouse, typed keys and
 * input-method events all call the input; its notification then schedules a repaint and passes
 * changes on to assistive technology. Painting draws the frame and lets a TextElement draw the
 * line, which also records the layout that later mouse events are measured against. The input may
 * be owned elsewhere and die before the view, so code run after construction checks the guarded
 * pointer before using it.
 */
#include "kit/text_input/text_input_view.h"

#include "kit/frame_cache.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include "keys/actions.h"
#include "kit/text_input/accessible.h"
#include "kit/text_input/text_element.h"
#include "kit/tooltip/hover.h"
#include "ui/action.h"
#include "ui/events.h"
#include "ui/key_context.h"
#include "ui/qtext.h"

namespace kit::text_input {

QString typed_text(const QKeyEvent& event) {
  if (event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return {};
  const QString text = event.text();
  // Read as whole code points, so a surrogate pair is judged as one character. A single control
  // character rejects the entire text: Enter's carriage return, 0x0D, gives an empty result.
  for (char32_t c : text.toUcs4()) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return {};
  }
  return text;
}

TextInputView::TextInputView(TextInput* input, QWidget* parent, const style::TextInputStyle& style)
    : QWidget(parent), input_(input), style_(style) {
  install_accessibility();
  // An input that already has a parent keeps it, and its lifetime is then not tied to this view.
  if (!input->parent()) input->setParent(this);
  input->attach_view(this);
  setObjectName(QStringLiteral("input-%1").arg(ui::qtext(input->label())));
  QString context = QStringLiteral("TextInput");
  // The context word is read once, here; setting it on the input later does not change the key
  // context.
  if (!input->context().empty()) context += u' ' + ui::qtext(input->context());
  ui::set_key_context(this, context);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  setCursor(Qt::IBeamCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(static_cast<int>(style_.container_height));
  // Filled in before observing starts, so the first announcement has the field's initial text and
  // caret as its earlier state.
  told_text_ = told_text(*input);
  told_caret_ = told_caret(*input);
  ui::observe(input, this, [this] {
    update();
    if (input_) announce_changes(this, *input_, told_text_, told_caret_);
  });
  register_actions();
  // Worked out when the tooltip asks, so it follows the current width and placeholder. There is
  // none while the field has text or the placeholder fits uncut.
  tooltip::whole_text_tooltip(this, [this]() -> std::optional<QString> {
    if (!input_ || !input_->text().empty()) return std::nullopt;
    const std::string& whole = input_->placeholder();
    if (fitted_placeholder(whole, text_font(), element_bounds().width()) == whole) {
      return std::nullopt;
    }
    return ui::qtext(whole);
  });
}

void TextInputView::register_actions() {
  // Ties an action name to a TextInput method. The handler reports true even if the method changed
  // nothing, such as Backspace at the start of the text, and false only once the input is gone.
  auto bind = [this](std::string_view action, void (TextInput::*op)()) {
    ui::on_action(this, action, [this, op] {
      if (!input_) return false;
      ((*input_).*op)();
      return true;
    });
  };
  bind(keys::Backspace::name, &TextInput::backspace);
  bind(keys::Delete::name, &TextInput::delete_next);
  bind(keys::Left::name, &TextInput::left);
  bind(keys::Right::name, &TextInput::right);
  bind(keys::SelectLeft::name, &TextInput::select_left);
  bind(keys::SelectRight::name, &TextInput::select_right);
  bind(keys::SelectAll::name, &TextInput::select_all);
  bind(keys::Home::name, &TextInput::home);
  bind(keys::End::name, &TextInput::end);
  bind(keys::SelectHome::name, &TextInput::select_home);
  bind(keys::SelectEnd::name, &TextInput::select_end);
  bind(keys::ShowCharacterPalette::name, &TextInput::show_character_palette);
  bind(keys::Paste::name, &TextInput::paste);
  bind(keys::Cut::name, &TextInput::cut);
  bind(keys::Copy::name, &TextInput::copy);
  bind(keys::Submit::name, &TextInput::submit);
}

// Painting and the tooltip's fit test both take their font from here; with different fonts the
// tooltip could disagree with what is cut on screen.
QFont TextInputView::text_font() const {
  QFont f = font();
  if (input_ && input_->mono()) f.setFamilies({QString::fromLatin1(style_.mono_font.family)});
  return font_at_px(f, style_.text_font.px);
}

// Insets both sides by border plus padding and centres the line vertically. With a border of 1,
// padding of 8, a line height of 20 and a widget of 100 by 32, the result starts at (9, 6) and is
// 82 wide. A widget narrower than the insets gets width 0, not a negative one.
QRectF TextInputView::element_bounds() const {
  const qreal inset = style_.border + style_.padding_x;
  return QRectF(inset, (height() - style_.line_height) / 2.0, std::max(0.0, width() - 2 * inset),
                style_.line_height);
}

QSize TextInputView::sizeHint() const {
  return QSize(160, static_cast<int>(style_.container_height));
}

QSize TextInputView::minimumSizeHint() const {
  return QSize(0, static_cast<int>(style_.container_height));
}

QVariant TextInputView::inputMethodQuery(Qt::InputMethodQuery query) const {
  // The input's own state is asked first; an invalid answer means it has none, and the widget
  // supplies the font, its clip rectangle or Qt's default.
  if (input_) {
    QVariant answer = answer_input_method_query(query, {}, *input_);
    if (answer.isValid()) return answer;
  }
  switch (query) {
    case Qt::ImFont:
      return text_font();
    case Qt::ImInputItemClipRectangle:
      return QRectF(rect());
    default:
      return QWidget::inputMethodQuery(query);
  }
}

bool TextInputView::event(QEvent* event) {
  if (event->type() == QEvent::InputMethodQuery && input_) {
    // Answered here so a query can carry an argument (the point of ImCursorPosition).
    auto* query = static_cast<QInputMethodQueryEvent*>(event);
    // One event can ask several queries as a set of bits, so each bit is tested in turn.
    // ImQueryAll has every bit set, so the loop ends when the shift past the top bit gives 0;
    // without that test it would run forever.
    for (unsigned bit = 1; bit != 0 && bit <= Qt::ImQueryAll; bit <<= 1) {
      const auto q = static_cast<Qt::InputMethodQuery>(bit);
      if (!(query->queries() & q)) continue;
      // The event's current value for the query is passed as its argument, which inputMethodQuery
      // cannot do. That function is the fallback for queries the input leaves unanswered.
      QVariant answer = answer_input_method_query(q, query->value(q), *input_);
      query->setValue(q, answer.isValid() ? answer : inputMethodQuery(q));
    }
    event->accept();
    return true;
  }
  return QWidget::event(event);
}

void TextInputView::paintEvent(QPaintEvent*) {
  if (!input_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF outer(rect());
  const qreal b = style_.border;
  const qreal r = style_.corner_radius;
  QPainterPath inner_path;
  // The inner corner radius is smaller by the border width so that the inner and outer curves
  // share a centre.
  inner_path.addRoundedRect(outer.adjusted(b, b, -b, -b), r - b, r - b);
  // An invalid field keeps its invalid border even while focused.
  const QColor& border = input_->invalid() ? style_.border_invalid
                         : hasFocus()      ? style_.border_focused
                                           : style_.border_quiet;
  paint_frame(p, outer, Frame{style_.container_fill, border, b, r, true});
  // Set after the frame is painted, so the border is drawn whole while text, selection and caret
  // are cut at its inner edge.
  p.setClipPath(inner_path);

  const QRectF bounds = element_bounds();
  TextElement element(*input_, style_);
  const auto prepaint = element.prepaint(bounds, text_font());
  element.paint(p, bounds, prepaint, hasFocus());
}

void TextInputView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !input_) {
    // An ignored press goes on to the parent widget.
    event->ignore();
    return;
  }
  setFocus(Qt::MouseFocusReason);
  input_->mouse_down(event->position(), event->modifiers() & Qt::ShiftModifier);
}

void TextInputView::mouseDoubleClickEvent(QMouseEvent* event) {
  // Every press only places the caret; a double click selects nothing more.
  mousePressEvent(event);
}

void TextInputView::mouseMoveEvent(QMouseEvent* event) {
  // Qt keeps sending moves to the pressed widget when the pointer leaves it. Those are dropped, so
  // the selection holds at its last point inside until the pointer returns.
  if (input_ && rect().contains(event->position().toPoint())) input_->mouse_move(event->position());
}

void TextInputView::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing another button does not end a drag made with the left one.
  if (event->button() == Qt::LeftButton && input_) input_->mouse_up();
}

void TextInputView::keyPressEvent(QKeyEvent* event) {
  const QString text = typed_text(*event);
  if (text.isEmpty() || !input_) {
    // Keys that type nothing go to the base class, which ignores them so that the parent can
    // handle them.
    QWidget::keyPressEvent(event);
    return;
  }
  input_->replace_text_in_range(std::nullopt, to_utf8(text));
}

void TextInputView::inputMethodEvent(QInputMethodEvent* event) {
  if (input_) apply_input_method_event(*event, *input_);
  event->accept();
}

void TextInputView::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // The border colour and the caret depend on hasFocus(), and the input sends no notification when
  // focus changes, so the repaint is requested here.
  update();
}

void TextInputView::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  // A composition left open when focus moves on stays as typed.
  if (input_ && input_->marked_range()) input_->unmark_text();
  update();
}

}  // namespace kit::text_input
