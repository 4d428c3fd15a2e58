/*
 * Builds a strip of tab widgets and keeps their settings, layout and focus in step with what the
 * owner sets. The setters for selection, badges and looks write to one settings object that the
 * tabs read, then refresh or lay out the tabs. Arrow keys only report a wanted index; the
 * selection changes when the owner calls set_selected(). New items replace all tab widgets, so
 * pointers taken from tab() before that are no longer valid.
 */
#include "kit/tabs/tabs.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>

#include "kit/tabs/tab_element.h"

namespace kit::tabs {

std::optional<QString> StripSettings::badge(std::size_t index) const {
  for (const auto& [i, text] : badges) {
    if (i == index) return text;
  }
  return std::nullopt;
}

TabElement* tab_element(std::size_t index, const TabItem& item,
                        std::shared_ptr<const StripSettings> settings, QWidget* parent) {
  return new TabElement(index, item, std::move(settings), parent);
}

Tabs::Tabs(const QString& id, QString label, QWidget* parent, const style::TabsStyle& style)
    : QWidget(parent),
      s_(style),
      label_(std::move(label)),
      settings_(std::make_shared<StripSettings>()) {
  install_accessibility();
  setObjectName(id);
  // s_ is a reference, so this is the address of the caller's style, which must outlive the strip.
  settings_->style = &s_;
}

Tabs& Tabs::set_items(std::vector<TabItem> items) {
  items_ = std::move(items);
  rebuild();
  return *this;
}

Tabs& Tabs::set_selected(std::size_t index) {
  if (settings_->selected == index) return *this;
  // Read before the selection changes, since afterwards the same lookup would find the new tab.
  // The index may be out of range, in which case tab() gives null.
  const bool had_focus = tab(settings_->selected) && tab(settings_->selected)->hasFocus();
  settings_->selected = index;
  for (auto* t : tabs_) t->refresh();
  if (tracked_) {
    setFocusProxy(tab(index));
    // The focus moves with the selection, as the owner's focus handle does.
    if (had_focus) focus_selected(Qt::OtherFocusReason);
  }
  return *this;
}

Tabs& Tabs::track_focus() {
  tracked_ = true;
  setFocusProxy(tab(settings_->selected));
  return *this;
}

Tabs& Tabs::set_badges(std::vector<std::pair<std::size_t, QString>> badges) {
  settings_->badges = std::move(badges);
  relayout();
  return *this;
}

Tabs& Tabs::set_tab_padding(std::optional<float> px) {
  settings_->tab_padding = px;
  relayout();
  return *this;
}

Tabs& Tabs::set_segmented(bool on) {
  settings_->segmented = on;
  relayout();
  return *this;
}

Tabs& Tabs::on_select(std::function<void(std::size_t)> fn) {
  settings_->on_select = std::move(fn);
  for (auto* t : tabs_) t->refresh();
  return *this;
}

TabElement* Tabs::tab(std::size_t index) const {
  return index < tabs_.size() ? tabs_[index] : nullptr;
}

QRect Tabs::tab_rect(std::size_t index) const {
  auto* t = tab(index);
  return t ? t->geometry() : QRect();
}

void Tabs::focus_selected(Qt::FocusReason reason) {
  if (auto* t = tab(settings_->selected)) t->setFocus(reason);
}

void Tabs::rebuild() {
  // Cleared before the tabs are deleted, so the strip does not keep a deleted tab as its proxy.
  setFocusProxy(nullptr);
  for (auto* t : tabs_) delete t;
  tabs_.clear();
  // The tabs report this count as their set size, so it is updated before they are made.
  settings_->count = items_.size();
  for (std::size_t i = 0; i < items_.size(); ++i) {
    auto* t = tab_element(i, items_[i], settings_, this);
    // A child added to a parent that is already visible stays hidden until it is shown.
    t->show();
    tabs_.push_back(t);
  }
  // Keep the Tab order in item order.
  for (std::size_t i = 1; i < tabs_.size(); ++i) setTabOrder(tabs_[i - 1], tabs_[i]);
  if (tracked_) setFocusProxy(tab(settings_->selected));
  relayout();
}

float Tabs::strip_padding() const {
  if (settings_->segmented) return s_.segmented_padding;
  // With a tab padding of its own the underlined strip drops its outer padding, so the first tab
  // starts at the left edge.
  return settings_->tab_padding ? 0.0f : s_.strip_padding;
}

QSize Tabs::sizeHint() const {
  const float pad = strip_padding();
  int w = qRound(2 * pad + (settings_->segmented ? 2 * s_.border : 0));
  for (std::size_t i = 0; i < tabs_.size(); ++i) {
    w += tabs_[i]->sizeHint().width();
    // Gaps lie only between tabs: three tabs of 60 with gap 2, padding 3 and border 1 need 8 + 180
    // + 4 = 192.
    if (settings_->segmented && i > 0) w += qRound(s_.segmented_gap);
  }
  return QSize(w, qRound(s_.segmented_height));
}

void Tabs::relayout() {
  const float pad = strip_padding();
  const bool seg = settings_->segmented;
  const qreal inset = seg ? pad + s_.border : pad;
  // A segmented strip is centred in any extra height: with height 40, segmented height 32, padding
  // 3 and border 1, h is 32, top is 4 + 4 = 8 and tab_h is 24.
  const qreal h = seg ? std::min<qreal>(height(), s_.segmented_height) : height();
  const qreal top = seg ? (height() - h) / 2.0 + pad + s_.border : 0;
  const qreal tab_h = seg ? h - 2 * (pad + s_.border) : h;
  qreal x = inset;
  for (auto* t : tabs_) {
    // Tabs keep their full hinted width, so in a strip that is too narrow they run past the right
    // edge.
    const int w = t->sizeHint().width();
    // Only the placed position is rounded; x stays fractional so that rounding does not build up
    // along the strip.
    t->setGeometry(qRound(x), qRound(top), w, qRound(tab_h));
    t->refresh();
    x += w + (seg ? s_.segmented_gap : 0);
  }
  // Padding, badges and mode all affect the size hint, so the parent layout has to ask for it
  // again.
  updateGeometry();
  update();
}

void Tabs::resizeEvent(QResizeEvent*) {
  relayout();
}

A11y Tabs::accessibility() const {
  A11y a;
  a.role = QAccessible::PageTabList;
  a.name = label_;
  return a;
}

void Tabs::keyPressEvent(QKeyEvent* event) {
  // Reached from a focused tab of this strip: the tab passes keys it does not take.
  const bool left = event->key() == Qt::Key_Left;
  const bool right = event->key() == Qt::Key_Right;
  // An empty strip has nothing to move to: the keys go on to the owner.
  if (!settings_->on_select || items_.empty() || (!left && !right)) {
    QWidget::keyPressEvent(event);
    return;
  }
  const std::size_t n = std::max<std::size_t>(items_.size(), 1);
  const std::size_t current = settings_->selected;
  // Both directions wrap: with three tabs, Right from 2 gives 0 and Left from 0 gives 2. Adding n
  // - 1 avoids going below zero in an unsigned type.
  const std::size_t next = right ? (current + 1) % n : (current + n - 1) % n;
  event->accept();
  settings_->on_select(next);
}

void Tabs::paintEvent(QPaintEvent*) {
  if (!settings_->segmented) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal h = std::min<qreal>(height(), s_.segmented_height);
  const qreal half = s_.border / 2.0;
  // The width comes from the size hint and not from width(), so in a wider strip the frame still
  // ends after the last tab.
  QRectF box(half, (height() - h) / 2.0 + half, sizeHint().width() - s_.border, h - s_.border);
  p.setPen(QPen(s_.segmented_border, s_.border));
  p.setBrush(s_.segmented_fill);
  p.drawRoundedRect(box, s_.segmented_radius, s_.segmented_radius);
}

}  // namespace kit::tabs
