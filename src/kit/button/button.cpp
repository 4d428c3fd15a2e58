/*
 * Implements a push button whose setters store a value and then call changed(), which rebuilds the
 * tooltip, resizes to the new size hint and repaints. Size hint and painting each measure the same
 * row of icon, glyph and caption, so a change to gaps or padding has to be made in both. Colours,
 * padding and font are derived from the current look, selection and caption each time they are
 * needed. Setters that can alter the accessible name compare it before and after, and announce a
 * difference.
 */
#include "kit/button/button.h"

#include "kit/frame_cache.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>

#include "kit/style/text.h"
#include "kit/tooltip/tooltip.h"

namespace kit::button {

// The style is held by reference, so an object passed here must outlive the button.
Button::Button(const QString& id, QWidget* parent, const style::ButtonStyle& style)
    : Interactive(parent), s_(style), height_(style.height) {
  setObjectName(id);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  set_focus_stop(false);
  changed();
}

Button& Button::label(QString text) {
  // The old name has to be read before the caption is replaced, as nothing else remembers it.
  const QString before = accessible_name();
  label_ = std::move(text);
  changed();
  name_changed(before);
  return *this;
}
Button& Button::glyph(QString text) {
  glyph_ = std::move(text);
  changed();
  return *this;
}
Button& Button::icon(QString path) {
  icon_ = std::move(path);
  changed();
  return *this;
}
Button& Button::style(ButtonStyle look) {
  look_ = look;
  changed();
  return *this;
}
Button& Button::height(float px) {
  height_ = px;
  changed();
  return *this;
}
Button& Button::width(float px) {
  width_ = px;
  changed();
  return *this;
}
Button& Button::disabled(bool on) {
  set_disabled(on);
  changed();
  return *this;
}
Button& Button::set_state(const QString& text, ButtonStyle look, bool off) {
  // A button without a caption differs even from an empty text, so the first call sets one, and
  // with it the caption's padding.
  if (label_ != text) label(text);
  if (look_ != look) style(look);
  if (disabled() != off) disabled(off);
  return *this;
}
Button& Button::selected(bool on) {
  const bool flipped = on != selected_;
  selected_ = on;
  changed();
  if (flipped) {
    QAccessible::State state;
    // In a state change event a set flag means that this state changed, not that it is now on. The
    // new value is read back through accessibility(), so selected_ must be assigned before the
    // event is sent. A radio button reports checked as well, because its checked state follows the
    // selection.
    state.selected = true;
    state.checked = role_ == QAccessible::RadioButton;
    QAccessibleStateChangeEvent event(this, state);
    QAccessible::updateAccessibility(&event);
  }
  return *this;
}
Button& Button::tooltip(QString text) {
  tooltip_ = std::move(text);
  changed();
  return *this;
}
Button& Button::shortcut(QString text) {
  shortcut_ = std::move(text);
  changed();
  return *this;
}
Button& Button::accessible_label(QString text) {
  const QString before = accessible_name();
  accessible_label_ = std::move(text);
  changed();
  name_changed(before);
  return *this;
}
Button& Button::accessible_role(QAccessible::Role role) {
  role_ = role;
  return *this;
}
Button& Button::on_click(std::function<void()> fn) {
  set_on_click(std::move(fn));
  return *this;
}
Button& Button::track_focus() {
  set_focus_stop(true);
  return *this;
}

void Button::name_changed(const QString& before) {
  // A shown button that says what it does now ("Start listening" becoming "Stop") is read
  // out anew; a hidden one is read with its name when it shows.
  if (isVisible() && accessible_name() != before) announce_name(this);
}

QString Button::accessible_name() const {
  // What counts is whether a label was set, not whether it has text: an empty accessible label
  // still hides the caption.
  if (accessible_label_) return *accessible_label_;
  if (label_) return *label_;
  return QString();
}

std::optional<QString> Button::tooltip_text() const {
  if (tooltip_) return tooltip_;
  if (shortcut_) return accessible_name();
  return std::nullopt;
}

tooltip::Builder Button::tooltip_builder() const {
  auto text = tooltip_text();
  if (!text) return {};
  // Text and shortcut are captured by value, so the builder doesn't refer back to the button. It
  // also doesn't see later changes, which is why changed() sets a new one.
  return [text = *text, detail = shortcut_] { return new tooltip::Tooltip(text, detail); };
}

const style::ButtonColors& Button::colors() const {
  // Selection outranks the look, so a selected Danger button is drawn in the selected colours.
  if (selected_) return s_.selected;
  switch (look_) {
    case ButtonStyle::Primary:
      return s_.primary;
    case ButtonStyle::Ghost:
      return s_.ghost;
    case ButtonStyle::Danger:
      return s_.danger;
    case ButtonStyle::Secondary:
      break;
  }
  return s_.secondary;
}

float Button::padding() const {
  return label_ ? s_.padding_label : s_.padding_bare;
}

QFont Button::label_font() const {
  return (look_ == ButtonStyle::Primary ? s_.primary_label : s_.label).qfont();
}

void Button::changed() {
  tooltip::set_tooltip_builder(this, tooltip_builder());
  resize(sizeHint());
  updateGeometry();
  update();
}

QSize Button::sizeHint() const {
  // A fixed width replaces the measured one entirely, padding and border included.
  if (width_) return QSize(qRound(*width_), qRound(height_));
  qreal w = 0;
  int parts = 0;
  if (icon_) {
    w += s_.icon;
    ++parts;
  }
  if (glyph_) {
    QFont f = s_.glyph.qfont();
    w += QFontMetricsF(f).horizontalAdvance(*glyph_);
    ++parts;
  }
  if (label_) {
    w += QFontMetricsF(label_font()).horizontalAdvance(*label_);
    ++parts;
  }
  // Gaps lie only between parts: an icon with a caption has one, a lone caption none.
  if (parts > 1) w += s_.gap * (parts - 1);
  w += 2 * (padding() + s_.border);
  // Rounded up, since a width even a fraction too small would clip the end of the caption.
  return QSize(static_cast<int>(std::ceil(w)), qRound(height_));
}

A11y Button::accessibility() const {
  A11y a;
  a.role = role_;
  a.name = accessible_name();
  if (shortcut_) a.shortcut = *shortcut_;
  a.selected = selected_;
  if (role_ == QAccessible::RadioButton) {
    a.checkable = true;
    a.checked = selected_;
  }
  a.disabled = disabled();
  return a;
}

void Button::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const auto& c = colors();
  // Disabled takes precedence over pressed, and the opacity chosen here applies to all that is
  // painted below, except where it is reset for the ring.
  if (disabled()) {
    p.setOpacity(s_.disabled_opacity);
  } else if (pressed()) {
    p.setOpacity(s_.pressed_opacity);
  }
  const bool live = !disabled();
  const QColor fill = c.fill.when(live && hovered());
  // A disabled button kept as a focus stop still shows where the focus is.
  const bool ring = focus_visible();
  const QColor border = ring ? c.border.focus : c.border.normal;

  if (ring && fill.isValid() && fill.alpha() > 0) {
    // A filled look draws its ring apart from the fill: a grey edge on a light fill is lost.
    paint_frame(p, QRectF(rect()), Frame{QColor(), border, s_.border, s_.radius});
    const qreal inset = s_.border + s_.focus_gap;
    paint_frame(p, QRectF(rect()).adjusted(inset, inset, -inset, -inset),
                Frame{fill, QColor(), 0, std::max<qreal>(0, s_.radius - inset)});
  } else {
    paint_frame(p, QRectF(rect()), Frame{fill, border, s_.border, s_.radius});
  }
  if (ring && !live) {
    // The ring of a disabled button is drawn at full strength: the focus is there all the same.
    p.save();
    p.setOpacity(1);
    paint_frame(p, QRectF(rect()), Frame{QColor(), border, s_.border, s_.radius});
    p.restore();
  }

  // Children centred as one row; a fixed width clips a long caption.
  qreal content = 0;
  const QFont glyph_font = s_.glyph.qfont();
  const QFont label_font = this->label_font();
  // Widths are stored in drawing order (icon, glyph, caption), and the index i below moves on with
  // each part drawn. A new part must be added at the same place in both sequences.
  std::vector<qreal> widths;
  if (icon_) widths.push_back(s_.icon);
  if (glyph_) widths.push_back(text_.advance(glyph_font, *glyph_));
  if (label_) widths.push_back(text_.advance(label_font, *label_));
  for (qreal w : widths) content += w;
  if (widths.size() > 1) content += s_.gap * static_cast<qreal>(widths.size() - 1);
  const QRectF inner = QRectF(rect()).adjusted(padding() + s_.border, 0, -padding() - s_.border, 0);
  // With 100 px inside the padding, a 60 px row starts 20 px in. A 130 px row starts at the left
  // edge and loses its last 30 px to the clip.
  qreal x = inner.left() + std::max<qreal>(0, (inner.width() - content) / 2);
  // Set after the frame is painted, because it would cut off the border and the padding area of
  // the fill.
  p.setClipRect(inner);
  std::size_t i = 0;
  QColor text = c.text;
  // The text colour's own alpha is dropped; dimming comes from the painter's opacity alone.
  text.setAlpha(255);
  if (icon_) {
    QRectF r(x, (height() - s_.icon) / 2.0, s_.icon, s_.icon);
    if (icon_->endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
      QSvgRenderer(*icon_).render(&p, r);
    } else {
      p.drawImage(r, QImage(*icon_));
    }
    x += widths[i++] + s_.gap;
  }
  if (glyph_) {
    p.setFont(glyph_font);
    p.setPen(text);
    p.drawText(QRectF(x, 0, widths[i], height()), Qt::AlignVCenter | Qt::AlignLeft, *glyph_);
    x += widths[i++] + s_.gap;
  }
  if (label_) {
    p.setFont(label_font);
    p.setPen(text);
    p.drawText(QRectF(x, 0, widths[i], height()),
               Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, *label_);
  }
}

}  // namespace kit::button
