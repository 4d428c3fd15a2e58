/*
 * Measures, draws and describes one tab, reading selection, badges and style from the settings it
 * shares with its strip. Since these are not copied, a change to them needs a refresh() to show.
 * Activation passes the tab's index to the selection handler and leaves the selection itself
 * alone. The size hint and the painting use the same padding and fonts, so the label and badge fit
 * the width asked for.
 */
#include "kit/tabs/tab_element.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "kit/style/text.h"
#include "kit/tooltip/hover.h"

namespace kit::tabs {

TabElement::TabElement(std::size_t index, TabItem item,
                       std::shared_ptr<const StripSettings> settings, QWidget* parent)
    : Interactive(parent), index_(index), item_(std::move(item)), settings_(std::move(settings)) {
  setObjectName(QStringLiteral("tab%1").arg(index_));
  setCursor(Qt::PointingHandCursor);
  // Tab and Shift-Tab stop at the selected tab only; others take focus by click.
  setFocusPolicy(Qt::ClickFocus);
  if (item_.tooltip) tooltip::with_text_tooltip(this, *item_.tooltip);
  refresh();
}

void TabElement::refresh() {
  // The tab that loses the selection needs this call as much as the one that gains it, or both
  // would be Tab stops.
  setFocusPolicy(is_selected() ? Qt::StrongFocus : Qt::ClickFocus);
  update();
}

float TabElement::padding() const {
  // A padding set on the strip wins over the style's, even when it is 0.
  return settings_->tab_padding.value_or(settings_->style->tab_padding);
}

QSize TabElement::sizeHint() const {
  const auto& s = *settings_->style;
  qreal w = QFontMetricsF(s.label_font.qfont()).horizontalAdvance(item_.label);
  if (auto badge = settings_->badge(index_)) {
    w += s.badge_gap + QFontMetricsF(s.badge_font.qfont()).horizontalAdvance(*badge);
  }
  w += 2 * padding();
  // Label 40.3, gap 6, badge 12 and padding 10 on each side make 78.3, which is rounded up to 79
  // so that the text is not cut.
  return QSize(static_cast<int>(std::ceil(w)), qRound(s.segmented_height));
}

A11y TabElement::accessibility() const {
  A11y a;
  a.role = QAccessible::PageTab;
  a.name = item_.label;
  a.selectable = true;
  a.selected = is_selected();
  // Positions count from 1, so index 0 of three tabs is reported as 1 of 3.
  a.position = static_cast<int>(index_) + 1;
  a.set_size = static_cast<int>(settings_->count);
  if (item_.tooltip) a.description = *item_.tooltip;
  return a;
}

void TabElement::activate() {
  // Also for the selected tab: the owner decides what a repeated choice means.
  if (settings_->on_select) settings_->on_select(index_);
}

void TabElement::paintEvent(QPaintEvent*) {
  const auto& s = *settings_->style;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool selected = is_selected();
  const qreal half = s.border / 2.0;
  // The pen is centred on the path, so half a border of inset keeps the whole stroke inside the
  // widget.
  const QRectF box = QRectF(rect()).adjusted(half, half, -half, -half);
  if (settings_->segmented) {
    QColor fill;
    if (selected) {
      fill = s.selected_fill;
    } else if (hovered()) {
      fill = s.hover_fill;
    }
    p.setPen(focus_visible() ? QPen(s.focus_border, s.border) : Qt::NoPen);
    // An invalid colour means neither selected nor hovered; without a brush the strip's own fill
    // stays visible.
    p.setBrush(fill.isValid() ? QBrush(fill) : Qt::NoBrush);
    p.drawRoundedRect(box, s.tab_radius, s.tab_radius);
  } else {
    if (focus_visible()) {
      p.fillRect(rect(), s.focus_fill);
    } else if (!selected && hovered()) {
      p.fillRect(rect(), s.hover_fill);
    }
    // Drawn after the focus fill, which would otherwise cover the underline.
    if (selected) {
      p.fillRect(QRectF(0, height() - s.underline, width(), s.underline), s.underline_color);
    }
  }

  const QFont label_font = s.label_font.qfont();
  qreal x = padding();
  p.setFont(label_font);
  p.setPen(selected ? s.label_selected : s.label);
  // The spare pixel in the label's box guards against clipping by rounding; the badge is placed
  // from the bare advance.
  const qreal lw = text_.advance(label_font, item_.label);
  p.drawText(QRectF(x, 0, lw + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, item_.label);
  if (auto badge = settings_->badge(index_)) {
    x += lw + s.badge_gap;
    p.setFont(s.badge_font.qfont());
    p.setPen(s.badge);
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, *badge);
  }
}

}  // namespace kit::tabs
