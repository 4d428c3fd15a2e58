#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "kit/accessible.h"
#include "kit/menu/menu_item.h"
#include "kit/style/menu.h"
#include "ui/events.h"

namespace kit::menu {

class MenuRow;
struct Tree;

// The popup's request to its owner to close it.
struct Dismiss {};
// A submenu's request to its parent to close it.
struct CloseSubmenu {};

// The application's popup menu, driven by the keyboard ("Menu" key context) and the pointer:
// check marks, shortcut texts, disabled entries, separators and submenus. The owner builds
// it with build() (the menu enters the window's overlay layer and takes the focus), places it
// with show_at(), subscribes to dismissed() and deletes the menu on it; deleting the root
// deletes its submenus. Choosing an entry, Escape or a press outside give the focus back to
// the element that had it when the menu was built.
class ContextMenu : public QWidget, public AccessibleSource {
  Q_OBJECT
 public:
  static ContextMenu* build(QWidget* window, std::vector<MenuItem> items,
                            const style::MenuStyle& style = style::kMenu);
  ~ContextMenu() override;

  // Places the menu with its top-left corner at `pos` (window coordinates), kept at least
  // 8 px inside the window.
  void show_at(QPoint pos);
  // The minimum width; 220 at first (the Select sets its own width).
  void set_width(float px);
  float min_width() const { return width_; }

  void confirm(std::size_t index, bool take_focus);
  void open_submenu(std::size_t index, bool take_focus);
  void move_next();
  void move_prev();
  void move_first();
  void move_last();
  void cancel();
  void close_submenu();

  ui::Events<Dismiss>& dismissed() { return dismiss_; }
  ui::Events<CloseSubmenu>& close_requested() { return close_; }

  std::optional<std::size_t> highlighted() const { return highlighted_; }
  const std::vector<MenuItem>& items() const { return items_; }
  ContextMenu* submenu() const { return submenu_; }
  std::optional<std::size_t> submenu_index() const;
  unsigned depth() const { return depth_; }
  // The row widget of entry `index` and its rectangle in menu coordinates (test hook).
  MenuRow* row(std::size_t index) const;
  QRect row_rect(std::size_t index) const;
  // The screen rectangles of the open menus of this tree, by depth.
  const std::vector<QRect>& bounds() const;

  void hover_row(std::size_t index);
  QSize sizeHint() const override;
  A11y accessibility() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  ContextMenu(QWidget* window, std::vector<MenuItem> items, std::shared_ptr<Tree> tree,
              unsigned depth, const style::MenuStyle& style);
  static ContextMenu* create(QWidget* window, std::vector<MenuItem> items,
                             std::shared_ptr<Tree> tree, unsigned depth,
                             const style::MenuStyle& style);
  void install_actions();
  void relayout();
  void record_bounds();
  void restore_focus();
  void emit_dismiss();
  void drop_submenu();
  void place_submenu();
  bool tree_has_focus() const;
  bool in_tree(const QWidget* widget) const;
  void set_highlight(std::optional<std::size_t> index);

  const style::MenuStyle& s_;
  QPointer<QWidget> window_;
  std::vector<MenuItem> items_;
  std::shared_ptr<Tree> tree_;
  unsigned depth_;
  float width_;
  std::optional<std::size_t> highlighted_;
  std::vector<MenuRow*> rows_;
  QPointer<ContextMenu> submenu_;
  std::size_t submenu_index_ = 0;
  bool dismissed_ = false;
  ui::Events<Dismiss> dismiss_;
  ui::Events<CloseSubmenu> close_;
};

}  // namespace kit::menu
