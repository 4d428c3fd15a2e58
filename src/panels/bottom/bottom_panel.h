#pragma once

#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>

#include "panels/bottom/style.h"
#include "panels/bottom/tab.h"
#include "ui/events.h"

class QScrollArea;
class QStackedWidget;

namespace kit::tabs {
class Tabs;
}
namespace state::browser {
class Browser;
}

namespace panels::bottom {

// What the panel switches besides its views: the details polling (Players and Rules) and
// the RCON status refresh (Players), and the Chat view's RCON session test. Until the
// details state and the RCON state exist these are the program's stand-ins; a missing one
// does nothing (and no session counts as connected).
struct Hooks {
  // Sets the details state's visible flag and restarts its polling.
  std::function<void(bool visible)> details_visible;
  std::function<void(bool visible)> feed_visible;
  std::function<bool()> chat_connected;
  // The RCON view's command input and the Chat view's message input.
  std::function<void()> focus_console_input;
  std::function<void()> focus_chat_input;
};

// The lower part of the main window: the tab strip "bottom-tabs" over one of five views of
// the selected server (Players, Rules, RCON, Chat, Log). The views are made once and kept,
// so a hidden view keeps its inputs, lines and scroll position.
class BottomPanel : public QWidget {
  Q_OBJECT
 public:
  BottomPanel(Tab initial, state::browser::Browser* browser, Hooks hooks = {},
              QWidget* parent = nullptr, const BottomStyle& style = kBottom);
  ~BottomPanel() override;

  Tab tab() const { return tab_; }
  // Shows the tab; the same tab again does nothing (no event, no restart of the polling).
  void set_tab(Tab tab);
  // Shows the RCON tab and focuses its command input.
  void focus_console();
  // Shows the Chat tab; focuses the message input only with a connected RCON session.
  void show_chat();

  // The details polling follows the Players and Rules tabs.
  bool details_visible() const { return details_visible_; }
  ui::Events<TabChanged>& events() { return events_; }
  kit::tabs::Tabs* strip() const { return strip_; }
  // The view of a tab (inside its "panel-Players" / "panel-Rules" container for those).
  QWidget* view(Tab tab) const;
  // Puts a tab's real view in place of its stand-in; the panel owns it from then on.
  void set_view(Tab tab, QWidget* view);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void apply_details(Tab tab);
  // The shown view fills the body but never gets less height than its controls need; below
  // that the body scrolls instead of squeezing them over each other.
  void fit_body();
  // Scrolls the body so `w`, when it lies in it, is in sight, whole when it fits.
  void reveal(QWidget* w);

  const BottomStyle& s_;
  QPointer<state::browser::Browser> browser_;
  Hooks hooks_;
  kit::tabs::Tabs* strip_;
  QScrollArea* scroll_;
  QStackedWidget* body_;
  std::array<QWidget*, kTabCount> pages_{};  // what the body stacks, per tab
  std::array<QPointer<QWidget>, kTabCount> views_{};
  Tab tab_;
  bool details_visible_ = false;
  ui::Events<TabChanged> events_;
};

}  // namespace panels::bottom
