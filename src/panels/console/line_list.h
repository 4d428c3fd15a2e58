#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "panels/console/style.h"

class QPainter;

namespace kit::button {
class Button;
}
namespace kit::scrollbar {
class ScrollHandle;
class Scrollbar;
}  // namespace kit::scrollbar

namespace panels::console {

// What a view offers its line list about the lines it shows now (0 = oldest shown).
class LineSource {
 public:
  virtual ~LineSource() = default;
  virtual std::size_t line_count() const = 0;
  // Ids rise from older to newer lines; a line keeps its id while it is shown, also when
  // older lines are removed in front of it.
  virtual std::uint64_t line_id(std::size_t index) const = 0;
  // The plain text of the line, for copying.
  virtual QString line_text(std::size_t index) const = 0;
  // Paints the line into `content` (the row less its insets); the painter is clipped to it
  // and carries the list's monospace font.
  virtual void paint_line(QPainter& painter, std::size_t index, const QRectF& content) const = 0;
};

// One line's text on one row, without wrapping, its end cut off where the row ends.
void paint_line_text(QPainter& painter, const QRectF& content, const QString& text, QColor color);

// The scrolling list of the RCON, Log and Chat tabs, over a view's LineSource: 18 px rows
// that follow the newest line; scrolled up it stays put and counts the new lines ("{} new ↓");
// lines are selected by id with the mouse (click, shift-click, drag) or all at once and
// copied; lines dropped from the front of the store do not move what is on screen. Reached
// from the keyboard it shows the kit's focus ring ("{id}-focus-ring"). Only the rows in view
// are painted, so a frame costs the same for 100 lines or 100,000.
// Key context "LineList": "lines::JumpToEnd", "lines::CopyLines", "lines::SelectAllLines".
class LineList : public QAbstractScrollArea {
  Q_OBJECT
 public:
  // `id` names the list ("console-list"); its scrollbar is "{id}-scrollbar" and its jump
  // button "{id}-jump".
  LineList(const QString& id, const LineSource& source, QWidget* parent = nullptr,
           const LineListStyle& style = kLineList);
  ~LineList() override;

  // The store appended `added` lines and removed `dropped` from its front.
  void on_added(std::size_t added, std::size_t dropped);
  void jump_to_end();
  void select_all();
  // The selected lines joined by "\n" onto the clipboard; nothing when none is shown.
  void copy_selection();
  void clear_selection();
  // The selected lines' texts joined by "\n" (what copy_selection writes); empty for none.
  QString selected_text() const;
  // A new server: no selection or drag, no unseen lines, at the end.
  void reset();

  // The Log tab's switch; the RCON and Chat tabs leave it on.
  bool follow() const { return follow_; }
  void set_follow(bool on);

  std::optional<std::uint64_t> anchor() const { return anchor_; }
  std::optional<std::uint64_t> head() const { return head_; }
  bool has_selection() const { return anchor_ && head_; }
  bool is_selected(std::uint64_t id) const;
  std::uint64_t unseen() const { return unseen_; }
  bool dragging() const { return dragging_; }
  // Whether the end is in view: nothing to scroll, or scrolled to within 2 px of the bottom.
  bool shows_end() const;
  // Distance scrolled from the top, in px.
  float scrolled() const;
  void set_scrolled(float px);

  // Lays out the rows and redraws; views call it after their store changed.
  void refresh();
  // The accessible name. Every name set is announced, so only a new text is set.
  void set_label(const QString& label);
  // For tests: the rectangle of row `index` in viewport coordinates.
  QRectF row_rect(std::size_t index) const;
  kit::button::Button* jump_button() const { return jump_; }
  kit::scrollbar::Scrollbar* scrollbar() const { return scrollbar_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  std::optional<std::size_t> row_at(float y) const;
  void sync();
  void place_jump();

  const LineSource& source_;
  const LineListStyle& s_;
  QString id_;
  std::shared_ptr<kit::scrollbar::ScrollHandle> scroll_;
  std::shared_ptr<float> grab_;
  kit::scrollbar::Scrollbar* scrollbar_ = nullptr;
  kit::button::Button* jump_ = nullptr;
  std::optional<std::uint64_t> anchor_;
  std::optional<std::uint64_t> head_;
  std::uint64_t unseen_ = 0;
  bool dragging_ = false;
  bool follow_ = true;
};

}  // namespace panels::console
