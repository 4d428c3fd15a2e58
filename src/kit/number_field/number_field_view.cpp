/*
 * Lays out a number field's input box with its suffix painted to the right, and turns the step
 * actions into calls on the field. The box is a child widget that paints itself, so only the
 * suffix is drawn here. The field is watched through a QPointer, and each method checks it because
 * the field may be deleted before the view.
 */
#include "kit/number_field/number_field_view.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "keys/actions.h"
#include "ui/action.h"
#include "ui/qtext.h"

namespace kit::number_field {

NumberFieldView::NumberFieldView(NumberField* field, QWidget* parent,
                                 const style::NumberFieldStyle& style)
    : QWidget(parent), field_(field), style_(style) {
  if (!field->parent()) field->setParent(this);
  input_view_ = new text_input::TextInputView(field->input(), this);
  // Focus given to the view lands in the input, where typing goes.
  setFocusProxy(input_view_);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto bind = [this](std::string_view action, bool up, std::uint32_t times) {
    ui::on_action(this, action, [this, up, times] {
      if (!field_) return false;
      field_->step(up, times);
      return true;
    });
  };
  bind(keys::StepUp::name, true, 1);
  bind(keys::StepDown::name, false, 1);
  bind(keys::StepUpMore::name, true, 10);
  bind(keys::StepDownMore::name, false, 10);
  // Comes last because sizeHint() needs the input view.
  resize(sizeHint());
}

QFont NumberFieldView::suffix_font() const {
  return text_input::font_at_px(font(), style_.suffix_font.px);
}

QRectF NumberFieldView::suffix_rect() const {
  if (!field_ || field_->suffix().empty()) return {};
  const QFontMetricsF metrics(suffix_font());
  const qreal w = metrics.horizontalAdvance(ui::qtext(field_->suffix()));
  return QRectF(field_->width() + style_.gap, (height() - metrics.height()) / 2, w,
                metrics.height());
}

QSize NumberFieldView::sizeHint() const {
  const int h = input_view_->sizeHint().height();
  if (!field_) return QSize(0, h);
  qreal w = field_->width();
  if (!field_->suffix().empty()) {
    w += style_.gap + QFontMetricsF(suffix_font()).horizontalAdvance(ui::qtext(field_->suffix()));
  }
  // Rounded up so that a fractional suffix width isn't cut: 80 + 6 + 20.4 gives 107.
  return QSize(static_cast<int>(std::ceil(w)), h);
}

void NumberFieldView::resizeEvent(QResizeEvent*) {
  if (!field_) return;
  const int h = input_view_->height();
  // The input keeps its own height and is centred: 30 px in a 40 px view sits at y = 5.
  input_view_->setGeometry(0, (height() - h) / 2, static_cast<int>(field_->width()), h);
}

void NumberFieldView::paintEvent(QPaintEvent*) {
  if (!field_ || field_->suffix().empty()) return;
  QPainter p(this);
  p.setFont(suffix_font());
  p.setPen(style_.suffix_color);
  p.drawText(suffix_rect(), Qt::AlignLeft | Qt::AlignVCenter, ui::qtext(field_->suffix()));
}

}  // namespace kit::number_field
