/*
 * Runs a popup menu and its submenus as one tree of overlay widgets sharing a Tree record. build()
 * makes the root, open_submenu() the deeper levels, both through create(); the focus watch and the
 * outside-press filter belong to the root. Keys and pointer end in the same few calls:
 * set_highlight(), open_submenu() and confirm(). A menu does not close itself but publishes a
 * request: a submenu's dismissal climbs from parent to parent until the root's owner hears it,
 * while a plain close stops at the parent.
 */
#include "kit/menu/context_menu.h"

#include <QAccessible>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>
#include <algorithm>
#include <utility>

#include "keys/actions.h"
#include "kit/menu/menu_row.h"
#include "kit/shadow.h"
#include "ui/action.h"
#include "ui/key_context.h"
#include "ui/overlay.h"

namespace kit::menu {

// What the menus of one tree share.
struct Tree {
  // Both are QPointers, so they turn null if the widget is destroyed while the record lives on.
  QPointer<ContextMenu> root;
  QPointer<QWidget> previous_focus;
  std::vector<QRect> bounds;
  std::vector<const QWidget*> members;  // live menus of the tree
  bool restoring = false;               // focus moves made by the tree itself
};

ContextMenu* ContextMenu::build(QWidget* window, std::vector<MenuItem> items,
                                const style::MenuStyle& style) {
  auto tree = std::make_shared<Tree>();
  // Has to be read before create(), which moves the focus into the menu.
  tree->previous_focus = QApplication::focusWidget();
  ContextMenu* root = create(window, std::move(items), tree, 0, style);
  tree->root = root;
  // Focus leaving the tree for an element outside it dismisses the menu.
  connect(qApp, &QApplication::focusChanged, root, [root](QWidget* old, QWidget* now) {
    // restore_focus() moves the focus out on purpose, and its callers publish the dismissal
    // themselves.
    if (root->dismissed_ || root->tree_->restoring) return;
    // Moves between menus of the tree are ignored. When the application loses the focus `now` is
    // null, which counts as outside and dismisses too.
    if (root->in_tree(old) && !root->in_tree(now)) root->emit_dismiss();
  });
  // Presses anywhere are looked at before they reach their widget (outside press).
  qApp->installEventFilter(root);
  return root;
}

ContextMenu* ContextMenu::create(QWidget* window, std::vector<MenuItem> items,
                                 std::shared_ptr<Tree> tree, unsigned depth,
                                 const style::MenuStyle& style) {
  auto* menu = new ContextMenu(window, std::move(items), std::move(tree), depth, style);
  // Each new menu takes the focus, submenus included; open_submenu() takes it back when the
  // pointer opened the submenu.
  menu->setFocus(Qt::OtherFocusReason);
  return menu;
}

ContextMenu::ContextMenu(QWidget* window, std::vector<MenuItem> items, std::shared_ptr<Tree> tree,
                         unsigned depth, const style::MenuStyle& style)
    : QWidget(nullptr),
      s_(style),
      window_(window ? window->window() : nullptr),
      items_(std::move(items)),
      tree_(std::move(tree)),
      depth_(depth),
      width_(style.min_width) {
  install_accessibility();
  setObjectName(QStringLiteral("menu%1").arg(depth_));
  setFocusPolicy(Qt::ClickFocus);
  setAttribute(Qt::WA_StyledBackground, false);
  ui::set_key_context(this, QStringLiteral("Menu"));
  // Registered before create() gives the menu the focus, so the root's watch sees a new submenu as
  // part of the tree.
  tree_->members.push_back(this);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    // The menu opens with its first checked item highlighted, or with no highlight at all.
    if (items_[i].kind == MenuItem::Kind::Item && items_[i].checked == Check::Checked) {
      highlighted_ = i;
      break;
    }
  }
  // Separators get a row as well, so an index means the same entry in rows_ and items_. The rows
  // must exist before relayout(), which measures them.
  for (std::size_t i = 0; i < items_.size(); ++i) rows_.push_back(new MenuRow(this, i, s_));
  install_actions();
  relayout();
  DropShadow::attach(this, s_.radius, s_.shadows);
  if (window_) {
    auto* layer = ui::OverlayLayer::of(window_);
    if (!layer) layer = ui::OverlayLayer::install(window_);
    layer->add(this);
  }
}

ContextMenu::~ContextMenu() {
  // Tearing the widget down moves focus while it is no longer a ContextMenu: the root's
  // focus watch must be gone first.
  disconnect(qApp, &QApplication::focusChanged, this, nullptr);
  qApp->removeEventFilter(this);
  // Menus are constructed without a parent, so the submenu is deleted by hand; its destructor does
  // the same for the next level.
  if (submenu_) delete submenu_.data();
  // Rows read their entries from the menu: they go while it is still one, before hiding
  // them on the way down publishes events that ask for their names.
  for (MenuRow* row : std::exchange(rows_, {})) delete row;
  // The list holds plain pointers, and in_tree() compares against them, so a menu must leave it
  // before it is gone.
  std::erase(tree_->members, this);
}

void ContextMenu::install_actions() {
  ui::on_action<keys::MenuPrev>(this, [this] { move_prev(); });
  ui::on_action<keys::MenuNext>(this, [this] { move_next(); });
  ui::on_action<keys::MenuFirst>(this, [this] { move_first(); });
  ui::on_action<keys::MenuLast>(this, [this] { move_last(); });
  ui::on_action<keys::MenuConfirm>(this, [this] {
    // Keyboard calls pass true, so a submenu opened this way gets the focus and a highlighted
    // entry.
    if (highlighted_) confirm(*highlighted_, true);
  });
  ui::on_action<keys::MenuCancel>(this, [this] { cancel(); });
  ui::on_action<keys::MenuOpenSub>(this, [this] {
    if (highlighted_) open_submenu(*highlighted_, true);
  });
  ui::on_action<keys::MenuCloseSub>(this, [this] { close_submenu(); });
}

void ContextMenu::show_at(QPoint pos) {
  auto* layer = ui::OverlayLayer::of(this);
  QRect r(pos, sizeHint());
  if (layer) r = layer->clamp(r, qRound(s_.window_margin));
  setGeometry(r);
  // Qt holds back move and resize events while a widget is hidden, so the rectangle is recorded
  // here too and not just by those handlers.
  record_bounds();
}

void ContextMenu::set_width(float px) {
  width_ = px;
  relayout();
}

std::optional<std::size_t> ContextMenu::submenu_index() const {
  // submenu_index_ keeps its last value after a submenu closes; only submenu_ tells whether it
  // means anything.
  if (!submenu_) return std::nullopt;
  return submenu_index_;
}

MenuRow* ContextMenu::row(std::size_t index) const {
  return index < rows_.size() ? rows_[index] : nullptr;
}

QRect ContextMenu::row_rect(std::size_t index) const {
  auto* r = row(index);
  return r ? r->geometry() : QRect();
}

const std::vector<QRect>& ContextMenu::bounds() const {
  return tree_->bounds;
}

// --- keyboard movement ---------------------------------------------------------------

void ContextMenu::set_highlight(std::optional<std::size_t> index) {
  const bool moved = index != highlighted_;
  highlighted_ = index;
  // Rows keep no highlight of their own but ask the menu when painting, so the old and the new one
  // both need a repaint.
  for (auto* r : rows_) r->update();
  update();
  // The keyboard focus stays on the menu; the highlighted row is what a screen reader follows.
  if (moved && index && *index < rows_.size()) {
    QAccessibleEvent event(rows_[*index], QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
  }
}

void ContextMenu::move_next() {
  const std::size_t n = items_.size();
  if (n == 0) return;
  // Without a highlight the search starts at the last entry, so the first one tried is entry 0:
  // with three entries, (2 + 1) % 3 = 0. The loop tries n entries, the starting one last; if none
  // is selectable the highlight stays as it was.
  std::size_t i = highlighted_.value_or(n - 1);
  for (std::size_t step = 0; step < n; ++step) {
    i = (i + 1) % n;
    if (items_[i].selectable()) {
      set_highlight(i);
      return;
    }
  }
  update();
}

void ContextMenu::move_prev() {
  const std::size_t n = items_.size();
  if (n == 0) return;
  std::size_t i = highlighted_.value_or(0);
  for (std::size_t step = 0; step < n; ++step) {
    // n is added first because the index is unsigned. With three entries and no highlight, (0 + 3
    // - 1) % 3 = 2, the last entry.
    i = (i + n - 1) % n;
    if (items_[i].selectable()) {
      set_highlight(i);
      return;
    }
  }
  update();
}

void ContextMenu::move_first() {
  if (items_.empty()) return;
  // Clearing the highlight makes move_next() start from the top. It also makes the result count as
  // a move, so a screen reader is told even if the same entry is chosen again.
  highlighted_.reset();
  move_next();
  // Needed when no entry is selectable: move_next() then repaints just the menu, and the row that
  // lost the highlight would still look lit.
  set_highlight(highlighted_);
}

void ContextMenu::move_last() {
  if (items_.empty()) return;
  highlighted_.reset();
  move_prev();
  set_highlight(highlighted_);
}

// --- choosing, submenus, closing --------------------------------------------------------

void ContextMenu::confirm(std::size_t index, bool take_focus) {
  if (index >= items_.size()) return;
  const MenuItem& it = items_[index];
  switch (it.kind) {
    case MenuItem::Kind::Submenu:
      open_submenu(index, take_focus);
      return;
    case MenuItem::Kind::Separator:
      return;
    case MenuItem::Kind::Item:
      break;
  }
  if (it.disabled) return;
  // The handler runs with the focus already back and before the owner sees the dismiss.
  MenuItem::Handler handler = it.handler;
  // From here on only the local copy of the handler is used: the owner may delete the menu when it
  // hears the dismissal, taking items_ and `it` along.
  restore_focus();
  emit_dismiss();
  if (handler && *handler) (*handler)();
}

void ContextMenu::open_submenu(std::size_t index, bool take_focus) {
  // The submenu is already open, as when the pointer opened it and the keyboard now enters it: it
  // is kept, and at most the focus moves.
  if (submenu_ && submenu_index_ == index) {
    if (take_focus) submenu_->setFocus(Qt::OtherFocusReason);
    return;
  }
  if (index >= items_.size() || items_[index].kind != MenuItem::Kind::Submenu) return;
  drop_submenu();
  ContextMenu* child = create(window_, items_[index].items, tree_, depth_ + 1, s_);
  if (take_focus) {
    // Entered from the keyboard, the submenu needs a highlight for the next key to act on.
    child->move_next();
  } else {
    setFocus(Qt::OtherFocusReason);
  }
  QPointer<ContextMenu> weak(child);
  child->dismissed().subscribe(this, [this, weak](const Dismiss&) {
    // The child may have been replaced by the time this runs, so it is dropped only while still
    // the current one. The dismissal is then published again one level up.
    if (weak && submenu_ == weak) drop_submenu();
    emit_dismiss();
  });
  child->close_requested().subscribe(this, [this, weak](const CloseSubmenu&) {
    if (!weak || submenu_ != weak) return;
    // The focus comes back before the child is hidden; otherwise Qt would choose where it goes,
    // and a widget outside the tree would dismiss the whole menu.
    setFocus(Qt::OtherFocusReason);
    drop_submenu();
    update();
  });
  // Both members must be set before place_submenu(), which finds the child and its row through
  // them.
  submenu_ = child;
  submenu_index_ = index;
  place_submenu();
  for (auto* r : rows_) r->update();
}

void ContextMenu::drop_submenu() {
  if (!submenu_) return;
  ContextMenu* child = submenu_;
  // Cleared first, so whatever runs while the child is being hidden already finds no open submenu.
  submenu_ = nullptr;
  // Forgets the rectangles of the closed menu and of those below it, so presses there count as
  // outside. At depth 0 with two levels open, three entries become one.
  if (tree_->bounds.size() > depth_ + 1) tree_->bounds.resize(depth_ + 1);
  child->hide();
  // Deletion waits for the event loop because this can run inside a callback that the child itself
  // is publishing.
  child->deleteLater();
  for (auto* r : rows_) r->update();
}

void ContextMenu::place_submenu() {
  auto* r = row(submenu_index_);
  // Also reached from resizeEvent(), often with no submenu open.
  if (!submenu_ || !r || !window_) return;
  const QPoint row_right = r->mapTo(window_, QPoint(r->width(), 0));
  submenu_->show_at(row_right + QPoint(qRound(s_.submenu_dx), qRound(s_.submenu_dy)));
}

void ContextMenu::cancel() {
  // In a submenu this closes one level and keeps the rest of the tree open; only the root gives
  // the focus back and dismisses.
  if (depth_ > 0) {
    close_.publish(CloseSubmenu{});
    return;
  }
  restore_focus();
  emit_dismiss();
}

void ContextMenu::close_submenu() {
  if (depth_ > 0) close_.publish(CloseSubmenu{});
}

void ContextMenu::emit_dismiss() {
  // One choice can arrive here by several ways, such as the outside press and the focus change it
  // causes; the owner is told once.
  if (dismissed_) return;
  dismissed_ = true;
  dismiss_.publish(Dismiss{});
}

// --- focus --------------------------------------------------------------------------------

bool ContextMenu::in_tree(const QWidget* widget) const {
  // Climbs the parents, so a widget inside a menu counts as the menu.
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (std::find(tree_->members.begin(), tree_->members.end(), w) != tree_->members.end()) {
      return true;
    }
  }
  return false;
}

bool ContextMenu::tree_has_focus() const {
  return in_tree(QApplication::focusWidget());
}

void ContextMenu::restore_focus() {
  QWidget* previous = tree_->previous_focus;
  // If the focus has already gone elsewhere it is left there, and a former holder that is deleted
  // or hidden is skipped.
  if (!tree_has_focus() || !previous || !previous->isVisible()) return;
  tree_->restoring = true;
  previous->setFocus(Qt::OtherFocusReason);
  tree_->restoring = false;
}

// --- pointer ------------------------------------------------------------------------------

void ContextMenu::hover_row(std::size_t index) {
  if (index >= items_.size()) return;
  const MenuItem& it = items_[index];
  // Disabled items and separators change nothing: the highlight and an open submenu stay while the
  // pointer crosses them.
  if (it.kind == MenuItem::Kind::Item && !it.disabled) {
    drop_submenu();
    set_highlight(index);
  } else if (it.kind == MenuItem::Kind::Submenu) {
    set_highlight(index);
    open_submenu(index, false);
  }
}

bool ContextMenu::eventFilter(QObject* watched, QEvent* event) {
  // An application-wide filter also sees the press on its way to the native window object; the
  // widget test leaves that delivery out.
  if (depth_ == 0 && !dismissed_ && event->type() == QEvent::MouseButtonPress &&
      watched->isWidgetType()) {
    const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
    const bool inside = std::any_of(tree_->bounds.begin(), tree_->bounds.end(),
                                    [&](const QRect& r) { return r.contains(at); });
    if (!inside) {
      restore_focus();
      emit_dismiss();
    }
  }
  // The press is not consumed, so one that closes the menu still reaches the widget under it.
  return QWidget::eventFilter(watched, event);
}

// --- layout and painting ------------------------------------------------------------------

QSize ContextMenu::sizeHint() const {
  const qreal frame = s_.border + s_.padding;
  qreal w = width_;
  qreal h = 2 * frame;
  for (auto* r : rows_) {
    // The widest row decides, but never below width_. With a frame of 5, a minimum of 220 and a
    // row of 230.4, the width is 240.4, rounded up to 241.
    w = std::max(w, r->content_width() + 2 * frame);
    h += r->item().kind == MenuItem::Kind::Separator ? s_.separator_height + 2 * s_.separator_margin
                                                     : s_.row_height;
  }
  // Rounded up: a row a fraction narrower than its content would cut its label.
  return QSize(qCeil(w), qCeil(h));
}

void ContextMenu::relayout() {
  const QSize size = sizeHint();
  const int frame = qRound(s_.border + s_.padding);
  int y = frame;
  for (auto* r : rows_) {
    const int h = r->item().kind == MenuItem::Kind::Separator
                      ? qRound(s_.separator_height + 2 * s_.separator_margin)
                      : qRound(s_.row_height);
    r->setGeometry(frame, y, size.width() - 2 * frame, h);
    y += h;
  }
  // Once the menu is visible, a change of size also runs resizeEvent(), which records the new
  // rectangle and moves an open submenu along.
  resize(size);
}

void ContextMenu::moveEvent(QMoveEvent*) {
  record_bounds();
}

void ContextMenu::resizeEvent(QResizeEvent*) {
  record_bounds();
  place_submenu();
}

void ContextMenu::record_bounds() {
  auto& bounds = tree_->bounds;
  // Grows to reach this depth, so depth 2 needs three entries. Entries filled in between are empty
  // rectangles, which contain no point.
  if (bounds.size() < depth_ + 1) bounds.resize(depth_ + 1);
  bounds[depth_] = QRect(mapToGlobal(QPoint(0, 0)), size());
}

A11y ContextMenu::accessibility() const {
  A11y a;
  a.role = QAccessible::PopupMenu;
  return a;
}

void ContextMenu::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // A pen is centred on its path, so the path is drawn half a border inside; otherwise the outer
  // half would be cut off at the widget's edge.
  const qreal half = s_.border / 2.0;
  p.setPen(QPen(s_.border_color, s_.border));
  p.setBrush(s_.background);
  p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), s_.radius, s_.radius);
}

}  // namespace kit::menu
