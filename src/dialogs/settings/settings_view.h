#pragma once

#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "dialogs/form.h"
#include "dialogs/settings/log_port.h"
#include "dialogs/settings/page_texts.h"
#include "dialogs/settings/settings_dialog.h"
#include "kit/modal/modal.h"
#include "kit/text_input/event.h"
#include "ui/events.h"
#include "ui/focus.h"

namespace kit::button {
class Button;
}
namespace kit::checkbox {
class Checkbox;
}
namespace kit::number_field {
class NumberField;
class NumberFieldView;
}  // namespace kit::number_field
namespace kit::scrollbar {
class ScrollHandle;
class Scrollbar;
}  // namespace kit::scrollbar
namespace kit::select {
class Select;
}
namespace kit::tabs {
class Tabs;
}
class QScrollArea;
class QVBoxLayout;

namespace dialogs::settings {

class Text;

// What the dialog shows about this run beside the settings.
struct ViewOptions {
  bool steam_limit_set = false;
  bool recording_history = true;
  // From QLM_STEAM_LIMIT and the installed services hub (no hub: not recording).
  static ViewOptions current();
};

// The settings dialog on screen: the kit's dialog frame with the page strip, the rows of the
// current page, the help line, the buttons and the footer, all drawn from SettingsDialog's
// state. It asks to be closed through events() and by closing its own widget, which the
// main window's dialog layer takes as the dialog closing.
class SettingsView : public kit::modal::Modal {
  Q_OBJECT
 public:
  // Covers `layer` (and follows its size); call focus_first() once it is shown.
  SettingsView(std::shared_ptr<LogPort> logs, ViewOptions options, QWidget* layer);
  ~SettingsView() override;

  // Keyboard focus to the first control of the page (the second stop of the focus order).
  void focus_first();

  void save();
  void reset(std::optional<std::uint8_t> page);
  void select_section(std::uint8_t index);
  // The tab stops of the current page, in order.
  std::vector<ui::FocusHandle> focus_order() const;

  const SettingsDialog& state() const { return state_; }
  ui::Events<DialogEvent>& events() { return events_; }
  // The help line's text as drawn.
  QString help_text() const;
  // A page's rows are made when the page is first shown; these make the page on the spot, so
  // a control of any page can be reached at any time.
  QWidget* page_widget(std::uint8_t page);
  kit::number_field::NumberField* field(std::string_view key);
  kit::select::Select* preset_select(std::string_view key);
  kit::checkbox::Checkbox* checkbox(std::string_view key);
  kit::tabs::Tabs* strip() const { return strip_; }
  QScrollArea* body() const { return body_; }
  kit::scrollbar::Scrollbar* scrollbar() const { return scrollbar_; }
  // The pages whose tab carries the "!" badge.
  const std::vector<std::uint8_t>& badged_pages() const { return badged_; }

 private:
  struct NumberView {
    std::string_view key;
    QWidget* root = nullptr;
    QWidget* line = nullptr;
    Text* label = nullptr;
    kit::select::Select* select = nullptr;
    kit::number_field::NumberField* field = nullptr;
    kit::number_field::NumberFieldView* field_view = nullptr;
    Text* error = nullptr;
  };
  QObject* enter_saves_ = nullptr;  // the check boxes' Enter key
  struct ToggleView {
    std::string_view key;
    kit::checkbox::Checkbox* box = nullptr;
  };
  struct PageView {
    QWidget* root = nullptr;
    std::vector<Text*> notes;
  };

  void build();
  QWidget* build_strip();
  QWidget* build_body();
  QWidget* build_buttons();
  QWidget* number_row(const NumberRow& row, QWidget* parent);
  QWidget* toggle_row(const ToggleRow& row, QWidget* parent);
  // Makes the rows of `page` unless it has them; returns the page's widget.
  QWidget* ensure_page(std::uint8_t page);
  void ensure_page_of(std::string_view key);

  void on_number_event(std::string_view key, kit::text_input::TextInputEvent event);
  void on_select_event(std::string_view key, std::size_t index);
  void on_toggle(std::string_view key, bool checked);
  void close_dialog();
  // Puts the rows' texts into fields that show something else (after reset or a preset), from
  // the row made `from`-th on.
  void push_texts(std::size_t from = 0);
  void redraw();
  // The rows' drop-downs, fields, errors, check boxes and notes, on every page made so far.
  void redraw_rows();
  void redraw_focus();
  NoteInputs note_inputs() const;
  const NumberView* number_view(std::string_view key) const;
  kit::checkbox::Checkbox* find_checkbox(std::string_view key) const;
  ui::FocusHandle input_handle(const NumberView& view) const;

  std::shared_ptr<LogPort> logs_;
  ViewOptions options_;
  SettingsDialog state_;
  ui::Events<DialogEvent> events_;
  std::vector<NumberView> numbers_;
  std::vector<ToggleView> toggles_;
  std::vector<PageView> pages_;  // one per page; a page not made yet has no root
  kit::tabs::Tabs* strip_ = nullptr;
  QScrollArea* body_ = nullptr;
  QVBoxLayout* column_ = nullptr;  // the pages in page order, then a stretch
  kit::scrollbar::Scrollbar* scrollbar_ = nullptr;
  Text* help_ = nullptr;
  kit::button::Button* reset_page_ = nullptr;
  kit::button::Button* reset_all_ = nullptr;
  kit::button::Button* cancel_ = nullptr;
  kit::button::Button* save_ = nullptr;
  std::vector<std::uint8_t> badged_;
  std::vector<QMetaObject::Connection> connections_;
  bool closed_ = false;
};

// Builds the settings dialog in `layer` with the application's log state, shows it and
// focuses its first control. This is what the main window's dialog factory returns for the
// settings request.
QWidget* open_settings(QWidget* layer);
// The same with a given log port and run options (tests, tools).
SettingsView* open_settings(QWidget* layer, std::shared_ptr<LogPort> logs, ViewOptions options);

}  // namespace dialogs::settings
