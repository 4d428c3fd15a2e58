/*
 * Draws the window buttons of the title row. A button keeps only its kind: the object name, glyph
 * and accessible name are looked up in caption_spec, and the colours come from the style according
 * to the hover and pressed states. Maximise and Restore are one button whose kind changes while it
 * lives, so painting and accessibility read the current kind on each call.
 */
#include "panels/title_bar/caption_button.h"

#include <QPainter>

#include "kit/style/text.h"

namespace panels::title_bar {

CaptionSpec caption_spec(CaptionKind kind) {
  switch (kind) {
    case CaptionKind::Minimise:
      return {"caption-minimize", "\u2013", "Minimise"};
    case CaptionKind::Maximise:
      return {"caption-maximize", "\u25A1", "Maximise"};
    case CaptionKind::Restore:
      return {"caption-restore", "\u2750", "Restore"};
    case CaptionKind::Close:
      // Close leaves the switch for the return below, which also gives every other value a valid
      // result.
      break;
  }
  return {"caption-close", "\u2715", "Close"};
}

CaptionButton::CaptionButton(CaptionKind kind, QWidget* parent, const TitleBarStyle& style)
    : Interactive(parent), s_(style), kind_(kind) {
  setObjectName(QString::fromLatin1(caption_spec(kind).id));
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  resize(sizeHint());
}

void CaptionButton::set_kind(CaptionKind kind) {
  if (kind_ == kind) return;
  kind_ = kind;
  // The object name is derived from the kind, so it has to change along with it.
  setObjectName(QString::fromLatin1(caption_spec(kind).id));
  update();
}

QColor CaptionButton::background() const {
  const auto& fill = kind_ == CaptionKind::Close ? s_.close_fill : s_.caption_fill;
  return fill.when(hovered(), pressed());
}

QSize CaptionButton::sizeHint() const {
  return QSize(int(s_.caption_width), int(s_.row_height));
}

kit::A11y CaptionButton::accessibility() const {
  kit::A11y a;
  a.role = QAccessible::Button;
  a.name = QString::fromUtf8(caption_spec(kind_).name);
  return a;
}

void CaptionButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), background());
  const auto& text = kind_ == CaptionKind::Close ? s_.close_text : s_.caption_text;
  p.setPen(text.when(hovered(), pressed()));
  p.setFont(s_.caption_glyph.qfont());
  p.drawText(rect(), Qt::AlignCenter, QString::fromUtf8(caption_spec(kind_).glyph));
}

CaptionButton* caption_button(CaptionKind kind, QWidget* parent) {
  return new CaptionButton(kind, parent);
}

}  // namespace panels::title_bar
