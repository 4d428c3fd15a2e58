/*
 * Measures and places the content of an empty state in one routine, so both follow the same
 * arithmetic. A measuring run changes nothing; a placing run moves the child widgets and stores
 * the rectangles that painting reads later. Content is stacked from y = 0, then moved down
 * together by the padding and half of any spare height. Texts and flags come from the owning
 * state, so a change there needs a new placing run before the next paint.
 */
#include "kit/empty_state/column.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <vector>

#include "kit/button/button.h"
#include "kit/empty_state/empty_state.h"
#include "kit/style/text.h"

namespace kit::empty_state {

namespace {

// Measuring and painting share these flags; with different ones the lines could break elsewhere
// than the measured height assumes.
constexpr int kWrap = Qt::TextWordWrap | Qt::AlignHCenter | Qt::AlignTop;

// The box is 1e6 tall so that the width alone decides the lines; a width of zero, as in a very
// narrow block, is raised to 1.
qreal wrapped_height(const QFont& font, qreal width, const QString& text) {
  return QFontMetricsF(font)
      .boundingRect(QRectF(0, 0, std::max<qreal>(width, 1), 1e6), kWrap, text)
      .height();
}

}  // namespace

Column::Column(EmptyState* state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("empty-column"));
}

// Owns the icon: the earlier one is deleted, and null leaves none. setParent hides a widget, hence
// the show after it.
void Column::set_icon(QWidget* icon) {
  delete icon_.data();
  icon_ = icon;
  if (icon_) {
    icon_->setParent(this);
    icon_->show();
  }
}

int Column::layout_for(int block_width, bool place) {
  const auto& s = state_->s_;
  const auto& z = state_->size_style();
  const bool compact = state_->compact_;
  const bool tight = compact || state_->inline_;
  const qreal pad_x = tight ? s.inline_padding_x : z.padding_x;
  const qreal pad_y = tight ? s.inline_padding_y : z.padding_y;
  // For a block 500 wide with padding 24 and a maximum of 420, 452 is cut to 420 and cx becomes
  // 40.
  const qreal cw = std::max<qreal>(0, std::min<qreal>(block_width - 2 * pad_x, s.column_max));
  const qreal cx = (block_width - cw) / 2.0;
  const QFont title_font = z.title_font.qfont();
  qreal y = 0;
  if (place) badge_ = QRect();

  // Heading: badge then title (full), or icon and title in one row (compact).
  if (icon_ && !compact) {
    const QRectF badge(cx + (cw - s.badge) / 2.0, y, s.badge, s.badge);
    if (place) {
      badge_ = badge.toRect();
      icon_->move(qRound(badge.center().x() - icon_->width() / 2.0),
                  qRound(badge.center().y() - icon_->height() / 2.0));
    }
    y += s.badge + s.badge_margin;
  }
  if (compact && icon_) {
    const qreal iw = icon_->width();
    const qreal room = std::max<qreal>(0, cw - iw - s.heading_gap);
    // The extra pixel keeps a title that fits from wrapping through rounding; a longer one wraps
    // within the room left beside the icon.
    const qreal tw =
        std::min(room, QFontMetricsF(title_font).horizontalAdvance(state_->title_) + 1);
    const qreal th = wrapped_height(title_font, tw, state_->title_);
    const qreal row_h = std::max<qreal>(th, icon_->height());
    const qreal left = cx + (cw - (iw + s.heading_gap + tw)) / 2.0;
    if (place) {
      badge_ = QRect();
      icon_->move(qRound(left), qRound(y + (row_h - icon_->height()) / 2.0));
      title_rect_ = QRectF(left + iw + s.heading_gap, y + (row_h - th) / 2.0, tw, th);
    }
    y += row_h;
  } else {
    const qreal th = wrapped_height(title_font, cw, state_->title_);
    if (place) title_rect_ = QRectF(cx, y, cw, th);
    y += th;
  }
  if (state_->text_) {
    y += z.text_margin;
    const qreal h = wrapped_height(z.text_font.qfont(), cw, *state_->text_);
    if (place) text_rect_ = QRectF(cx, y, cw, h);
    y += h;
  }
  if (state_->extra_) {
    y += z.extra_margin;
    QWidget* extra = state_->extra_;
    const int h =
        extra->hasHeightForWidth() ? extra->heightForWidth(qRound(cw)) : extra->sizeHint().height();
    if (place) extra->setGeometry(qRound(cx), qRound(y), qRound(cw), h);
    y += h;
  }
  std::vector<button::Button*> buttons;
  if (state_->primary_) buttons.push_back(state_->primary_);
  if (state_->secondary_) buttons.push_back(state_->secondary_);
  if (!buttons.empty()) {
    y += z.actions_margin;
    // Rows of buttons, wrapped when they do not fit, each row centred.
    std::size_t i = 0;
    while (i < buttons.size()) {
      std::size_t end = i;
      qreal row_w = 0;
      while (end < buttons.size()) {
        const qreal w = buttons[end]->sizeHint().width() + (end > i ? s.actions_gap : 0);
        // The first button of a row is taken whatever its width, so the loop moves on. With cw
        // 200, gap 8 and widths 120 and 90, 120 + 98 = 218 is too wide and the second button
        // starts a new row.
        if (end > i && row_w + w > cw) break;
        row_w += w;
        ++end;
      }
      qreal x = cx + (cw - row_w) / 2.0;
      for (std::size_t k = i; k < end; ++k) {
        if (place)
          buttons[k]->setGeometry(QRect(QPoint(qRound(x), qRound(y)), buttons[k]->sizeHint()));
        x += buttons[k]->sizeHint().width() + s.actions_gap;
      }
      // Rows step by the style's height, not the size hint; EmptyState::rebuild gives the buttons
      // that same height.
      y += z.button_height;
      if (end < buttons.size()) y += s.actions_gap;
      i = end;
    }
  }
  if (state_->footnote_) {
    y += z.footnote_margin;
    const qreal h = wrapped_height(s.footnote_font.qfont(), cw, *state_->footnote_);
    if (place) footnote_rect_ = QRectF(cx, y, cw, h);
    y += h;
  }
  const int needed = qRound(y + 2 * pad_y);
  if (place) {
    // Centred vertically when the block is taller than the content.
    const qreal top = pad_y + std::max<qreal>(0, (height() - needed) / 2.0);
    // With padding 24, a height of 300 and 200 needed, dy is 24 + 50 = 74.
    const int dy = qRound(top);
    auto shift = [dy](QRectF& r) { r.translate(0, dy); };
    shift(title_rect_);
    shift(text_rect_);
    shift(footnote_rect_);
    if (!badge_.isNull()) badge_.translate(0, dy);
    // These widgets were positioned from y = 0 earlier in this run, so repeated runs do not add
    // up.
    for (QWidget* w :
         std::vector<QWidget*>{icon_, state_->extra_, state_->primary_, state_->secondary_}) {
      if (w) w->move(w->pos() + QPoint(0, dy));
    }
    column_ = QRect(qRound(cx), dy, qRound(cw), qRound(y));
  }
  return needed;
}

void Column::resizeEvent(QResizeEvent*) {
  layout_for(width(), true);
}

void Column::paintEvent(QPaintEvent*) {
  const auto& s = state_->s_;
  const auto& z = state_->size_style();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!badge_.isNull()) {
    // The pen is centred on its path, so the inset keeps the whole border inside the badge.
    const qreal half = s.badge_border / 2.0;
    p.setPen(QPen(s.badge_border_color, s.badge_border));
    p.setBrush(state_->error_ ? s.badge_error_fill : s.badge_fill);
    p.drawRoundedRect(QRectF(badge_).adjusted(half, half, -half, -half), s.badge_radius,
                      s.badge_radius);
  }
  p.setFont(z.title_font.qfont());
  p.setPen(z.title);
  p.drawText(title_rect_, kWrap, state_->title_);
  if (state_->text_) {
    p.setFont(z.text_font.qfont());
    p.setPen(s.text);
    p.drawText(text_rect_, kWrap, *state_->text_);
  }
  if (state_->footnote_) {
    p.setFont(s.footnote_font.qfont());
    p.setPen(s.footnote);
    p.drawText(footnote_rect_, kWrap, *state_->footnote_);
  }
}

}  // namespace kit::empty_state
