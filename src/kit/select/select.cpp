/*
 * Draws a drop-down button and keeps its chosen index in step with the menu it opens. Menu entries
 * call choose, which publishes an event, while set_options and set_selected change the state
 * without publishing. All three take the shown text before the change, so that assistive
 * technology hears of it only if the text differs. menu_ doubles as the open flag: the dismissal
 * handler clears it, and painting, the Down key and accessibility read it.
 */
#include "kit/select/select.h"

#include "kit/frame_cache.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>

#include "kit/style/text.h"

namespace kit::select {

// The index is stored unchecked, since shown_text copes with one outside the list. The style is
// kept by reference and must outlive the control.
Select::Select(QString label, QStringList options, std::size_t selected, float width,
               QWidget* parent, const style::SelectStyle& style)
    : Interactive(parent),
      s_(style),
      label_(std::move(label)),
      options_(std::move(options)),
      selected_(selected),
      width_(width) {
  setObjectName(QStringLiteral("select-%1").arg(label_));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  resize(sizeHint());
}

Select::~Select() {
  // The menu is built for the window, not as part of this control, so it is deleted here.
  if (menu_) delete menu_.data();
}

void Select::set_options(QStringList options, std::size_t index) {
  if (options == options_ && index == selected_) return;
  const QString before = shown_text();
  options_ = std::move(options);
  const auto n = static_cast<std::size_t>(options_.size());
  // An index past the end falls back to the last option: 7 with three options gives 2. An empty
  // list gives 0.
  selected_ = n == 0 ? 0 : std::min(index, n - 1);
  redraw();
  announce_value(before);
}

// Unlike set_options, this ignores an index outside the list instead of clamping it.
void Select::set_selected(std::size_t index) {
  if (index >= static_cast<std::size_t>(options_.size()) || index == selected_) return;
  const QString before = shown_text();
  selected_ = index;
  redraw();
  announce_value(before);
}

void Select::open_menu() {
  if (menu_) return;
  std::vector<menu::MenuItem> items;
  for (qsizetype i = 0; i < options_.size(); ++i) {
    const auto index = static_cast<std::size_t>(i);
    // The entry's callback holds a guarded pointer, so it does nothing once the control is gone.
    QPointer<Select> self(this);
    items.push_back(
        menu::MenuItem::item(options_[i], [self, index] {
          if (self) self->choose(index);
        }).with_checked(index == selected_ ? menu::Check::Checked : menu::Check::Unchecked));
  }
  auto* m = menu::ContextMenu::build(window(), std::move(items));
  m->set_width(width_);
  QPointer<menu::ContextMenu> weak(m);
  m->dismissed().subscribe(this, [this, weak](const menu::Dismiss&) {
    // The comparison keeps a late dismissal of an earlier menu from clearing a newer one. The menu
    // is still delivering this event, hence deleteLater rather than delete.
    if (weak && menu_ == weak) {
      menu_ = nullptr;
      weak->deleteLater();
      redraw();
    }
  });
  menu_ = m;
  m->show_at(mapTo(window(), QPoint(0, qRound(s_.height) + qRound(s_.menu_gap))));
  redraw();
}

void Select::choose(std::size_t index) {
  if (index != selected_) {
    const QString before = shown_text();
    // Set before publishing, so a subscriber that reads selected() gets the new index.
    selected_ = index;
    announce_value(before);
    events_.publish(SelectEvent{index});
  } else {
    repeats_.publish(SelectAgain{index});
  }
  redraw();
}

QString Select::shown_text() const {
  return selected_ < static_cast<std::size_t>(options_.size())
             ? options_[static_cast<qsizetype>(selected_)]
             : QString();
}

void Select::announce_value(const QString& before) {
  const QString now = shown_text();
  if (now == before) return;
  QAccessibleValueChangeEvent event(this, now);
  QAccessible::updateAccessibility(&event);
}

void Select::redraw() {
  ++redraws_;
  update();
}

QSize Select::sizeHint() const {
  return QSize(qRound(width_), qRound(s_.height));
}

A11y Select::accessibility() const {
  A11y a;
  a.role = QAccessible::ComboBox;
  a.name = label_;
  a.value = shown_text();
  a.value_as_text = true;
  a.expandable = true;
  a.expanded = !menu_.isNull();
  return a;
}

void Select::activate() {
  open_menu();
}

void Select::keyPressEvent(QKeyEvent* event) {
  // "down" opens the list whatever the modifiers; the key goes no further.
  if (event->key() == Qt::Key_Down && !menu_) {
    event->accept();
    open_menu();
    return;
  }
  Interactive::keyPressEvent(event);
}

void Select::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paint_frame(p, QRectF(rect()),
              Frame{menu_       ? s_.open_fill
                    : hovered() ? s_.hover_fill
                                : s_.fill,
                    focus_visible() ? s_.focus_border : s_.border_color, s_.border, s_.radius});

  const QFont f = s_.text_font.qfont();
  const QString arrow = QString::fromUtf8(s_.arrow_text);
  const qreal aw = text_.advance(f, arrow);
  const qreal right = width() - s_.padding_right - s_.border;
  p.setFont(f);
  p.setPen(s_.arrow);
  p.drawText(QRectF(right - aw, 0, aw, height()), Qt::AlignVCenter | Qt::AlignRight, arrow);
  const qreal left = s_.padding_left + s_.border;
  // The text gets what the arrow leaves. With width 120, paddings 8, border 1, gap 4 and an arrow
  // 10 wide, right is 111, left is 9 and the text is 88 wide; a very narrow control gives 0, not a
  // negative width.
  const QRectF text_rect(left, 0, std::max<qreal>(0, right - aw - s_.gap - left), height());
  p.setPen(s_.text);
  // Set after the arrow is drawn, as the arrow lies outside this rectangle.
  p.setClipRect(text_rect);
  p.drawText(text_rect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
             text_.elided(f, shown_text(), text_rect.width()));
}

}  // namespace kit::select
