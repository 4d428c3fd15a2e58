#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/text_input/event.h"
#include "panels/title_bar/layout.h"
#include "panels/title_bar/style.h"
#include "panels/title_bar/title_bar_event.h"
#include "panels/title_bar/title_menu.h"
#include "panels/title_bar/window_actions.h"
#include "ui/events.h"

namespace icons {
class Icons;
}
namespace kit::button {
class Button;
}
namespace kit::label {
class Label;
}
namespace kit::checkbox {
class Checkbox;
}
namespace kit::menu {
class ContextMenu;
}
namespace kit::select {
class Select;
struct SelectEvent;
}  // namespace kit::select
namespace kit::text_input {
class TextInput;
class TextInputView;
}  // namespace kit::text_input
namespace state::browser {
class Browser;
}

namespace panels::title_bar {

class CaptionButton;
class DragArea;

struct TitleBarOptions {
  // The own window buttons; none: QLM_TITLE_BAR, read once per process.
  std::optional<bool> own_buttons;
  // The system's window buttons drawn inside the title row; none: the platform's.
  std::optional<bool> system_buttons;
  // Shortcut texts by row description; empty: keys::shortcut_label.
  ShortcutLookup shortcuts;
  // Window moves and caption actions; none: the platform's.
  std::optional<WindowActions> window;
};

// The top of the main window: the title row ("title-bar") with the drag areas, the
// application icon and name, the server filter, "Hide Offline", the group select, the Add,
// add-menu, Settings and Refresh buttons and, in the own-buttons mode, the window buttons;
// under it the source strip. It writes the filter text, the group filter and the
// hide-offline flag into the browser and follows the browser when it changes them itself.
// Buttons and menu items dispatch their actions from here up to the window.
class TitleBar : public QWidget {
  Q_OBJECT
 public:
  TitleBar(state::browser::Browser* browser, std::shared_ptr<const icons::Icons> icons,
           QWidget* parent = nullptr, TitleBarOptions options = {});
  ~TitleBar() override;

  // Focuses the filter input and, after the current update, selects its whole text.
  void focus_filter();
  // "qlm::ClearFilter": clears a non-empty filter, else emits TitleBarEvent.
  void clear_filter();
  // Takes the active list's group names into the group select when they changed.
  void sync_groups();
  // Opens the title bar menu under the add-menu button, replacing one still open.
  void open_menu();
  void close_menu();

  // The second row: the source strip the bar makes for its browser. A strip given here
  // replaces it (the earlier one is deleted); the bar owns it.
  void set_source_strip(QWidget* strip);
  QWidget* source_strip() const { return strip_; }

  ui::Events<TitleBarEvent>& events() { return events_; }

  // Parts, for the workspace and tests.
  QWidget* title_row() const { return row_; }
  kit::text_input::TextInput* filter_input() const { return input_; }
  kit::text_input::TextInputView* filter_view() const { return input_view_; }
  kit::select::Select* group_select() const { return select_; }
  kit::checkbox::Checkbox* hide_offline() const { return hide_offline_; }
  kit::button::Button* add_button() const { return add_; }
  kit::button::Button* add_menu_button() const { return add_menu_; }
  kit::button::Button* settings_button() const { return settings_; }
  kit::button::Button* refresh_button() const { return refresh_; }
  kit::label::Label* group_text() const { return group_text_; }
  DragArea* left_drag() const { return left_; }
  DragArea* middle_drag() const { return middle_; }
  QWidget* cluster() const { return cluster_; }
  QWidget* caption_buttons() const { return captions_; }
  kit::menu::ContextMenu* menu() const;
  const std::vector<std::string>& group_names() const { return group_names_; }
  const LayoutMode& mode() const { return mode_; }
  bool own_buttons() const { return own_; }
  float right_width() const { return right_width_; }
  int renders() const { return renders_; }

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void render();
  void place();
  void measure();
  void schedule_render();
  void watch_window();
  void on_browser_changed();
  void on_filter_event(kit::text_input::TextInputEvent event);
  void on_select_event(const kit::select::SelectEvent& event);
  void build_add(bool compact);
  void build_refresh(bool compact);
  void swap_button(kit::button::Button* old, kit::button::Button* next, int index);
  void update_tab_order();
  void dispatch(std::string_view action);
  bool refreshing() const;
  bool offline_hidden() const;
  QWidget* top_window() const;

  const TitleBarStyle& s_ = kTitleBar;
  // Data of the bar, in the order the bar keeps it.
  std::vector<std::string> group_names_;
  QPointer<state::browser::Browser> browser_;
  kit::text_input::TextInput* input_ = nullptr;
  kit::select::Select* select_ = nullptr;
  QWidget* strip_ = nullptr;
  std::shared_ptr<const icons::Icons> icons_;
  float right_width_ = 0;
  QPointer<kit::menu::ContextMenu> menu_;
  bool menu_by_pointer_ = false;

  bool own_;
  bool system_buttons_;
  ShortcutLookup shortcuts_;
  WindowActions window_actions_;
  ui::Events<TitleBarEvent> events_;
  QPixmap app_icon_;
  LayoutMode mode_;
  std::optional<bool> built_compact_;
  // What the bar last handed the browser: a change still on its way is not undone.
  std::string sent_query_;
  std::size_t applied_position_ = 0;
  bool render_pending_ = false;
  int renders_ = 0;
  QPointer<QWidget> watched_window_;

  QWidget* row_ = nullptr;
  DragArea* left_ = nullptr;
  kit::text_input::TextInputView* input_view_ = nullptr;
  DragArea* middle_ = nullptr;
  QWidget* cluster_ = nullptr;
  kit::checkbox::Checkbox* hide_offline_ = nullptr;
  QWidget* group_box_ = nullptr;
  kit::label::Label* group_text_ = nullptr;
  QWidget* buttons_box_ = nullptr;
  kit::button::Button* add_ = nullptr;
  kit::button::Button* add_menu_ = nullptr;
  kit::button::Button* settings_ = nullptr;
  kit::button::Button* refresh_ = nullptr;
  QWidget* captions_ = nullptr;
  CaptionButton* minimise_ = nullptr;
  CaptionButton* maximise_ = nullptr;
  CaptionButton* close_ = nullptr;
};

}  // namespace panels::title_bar
