#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kit/button/button.h"
#include "kit/menu/context_menu.h"
#include "kit/select/select.h"
#include "kit/tabs/tabs.h"
#include "kit/text_input/text_input.h"
#include "kit/text_input/text_input_view.h"
#include "panels/source_strip/access.h"
#include "panels/source_strip/filter_row.h"
#include "panels/source_strip/menus.h"
#include "panels/source_strip/status_label.h"
#include "panels/source_strip/strip_row.h"
#include "panels/source_strip/style.h"

namespace state::browser {
class Browser;
}

namespace panels::source_strip {

// What the country and region options were last built for.
struct SyncedKey {
  std::uint64_t list = 0;
  std::uint64_t servers = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t located = 0;
  std::uint8_t region = 255;
  bool operator==(const SyncedKey&) const = default;
};

// The row under the title bar's filter row ("source-strip", 28 px): the four source tabs with
// their list sizes, the status line of the shown list, and the filter row of the active
// source with its menus and the Steam Web API key form. Every choice goes to the browser; the
// strip redraws whenever the browser notifies.
class SourceStrip : public QWidget {
  Q_OBJECT
 public:
  SourceStrip(state::browser::Browser& browser, QWidget* parent = nullptr);
  SourceStrip(state::browser::Browser& browser, StripAccess access, QWidget* parent = nullptr);
  ~SourceStrip() override;

  // Brings the filter controls in step with the browser.
  void sync_filters();
  // Redraws tabs, status line and filter row from the current state.
  void render();

  std::vector<Element> filter_row() const;
  // Builds the menu of this kind from the current state and opens it below its button.
  void show_menu(StripMenu kind);
  kit::button::Button* menu_button(StripMenu kind) const;
  std::vector<kit::menu::MenuItem> listing_items() const;
  // Sets or clears one switch of the active list's filter and saves the list.
  void toggle_list_flag(ListFlag flag, bool on);

  // The key form.
  void open_key_form();
  void ask_key_removal();
  void cancel_key_form();
  void confirm_key_removal();
  void cancel_key_removal();
  void open_key_page();
  void submit_key();

  // Reading (views and tests).
  kit::tabs::Tabs* tabs() const { return tabs_; }
  StatusLabel* status() const { return status_; }
  // The badge text of each tab; none for a tab without a count.
  std::vector<std::optional<QString>> tab_badges() const;
  kit::select::Select* game_select() const { return game_select_; }
  kit::select::Select* steam_game_select() const { return steam_game_select_; }
  kit::select::Select* country_select() const { return country_select_; }
  kit::select::Select* region_select() const { return region_select_; }
  kit::text_input::TextInput* map_input() const { return map_input_; }
  kit::text_input::TextInput* key_input() const { return key_input_; }
  // The widget that shows an element of the filter row.
  QWidget* element(Element e) const;
  bool key_form_open() const { return key_form_open_; }
  bool key_remove_confirm() const { return key_remove_confirm_; }
  // A blank key was submitted; cleared by the next edit or by closing the form.
  bool key_error() const { return key_error_; }
  StripMenu open_menu() const { return open_menu_.kind; }
  kit::menu::ContextMenu* menu() const { return open_menu_.menu; }
  const std::vector<std::optional<std::string>>& country_codes() const { return country_codes_; }
  const SyncedKey& synced_key() const { return synced_key_; }
  const StripAccess& access() const { return access_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct OpenMenu {
    StripMenu kind = StripMenu::None;
    QPointer<kit::menu::ContextMenu> menu;
  };

  void build_controls();
  kit::button::Button* make_button(const QString& id, const QString& label,
                                   kit::button::ButtonStyle look);
  void subscribe_controls();
  void render_tabs();
  // The tabs' counts, redrawn only when one changed.
  void sync_counts();
  void render_status();
  void render_row();
  // Before the row drops elements: the focus of a dropped key form or removal question goes
  // to the key menu that opened them; where the menu goes too (the key removed), the window
  // puts it on its list.
  void hand_over_key_focus(const std::vector<Element>& row);
  // How an element of the filter row gives way when the strip is narrow.
  StripRow::Item row_item(Element e) const;
  // Places the tabs, the status and the filter row.
  void lay_out();
  void close_menu();
  std::vector<kit::menu::MenuItem> menu_items(StripMenu kind);
  RowState row_state() const;

  // Control handlers.
  void game_chosen(std::size_t position);
  void steam_game_chosen(std::size_t position);
  void country_chosen(std::size_t position);
  void region_chosen(std::size_t position);

  std::vector<std::optional<std::string>> country_codes_{std::nullopt};
  OpenMenu open_menu_;
  SyncedKey synced_key_;
  QPointer<state::browser::Browser> browser_;
  StripAccess access_;
  const StripStyle& s_ = kStrip;

  kit::tabs::Tabs* tabs_ = nullptr;
  StatusLabel* status_ = nullptr;
  StripRow* row_ = nullptr;
  kit::select::Select* game_select_ = nullptr;
  kit::select::Select* steam_game_select_ = nullptr;
  kit::select::Select* country_select_ = nullptr;
  kit::select::Select* region_select_ = nullptr;
  kit::text_input::TextInput* map_input_ = nullptr;
  kit::text_input::TextInput* key_input_ = nullptr;
  kit::text_input::TextInputView* map_view_ = nullptr;
  std::string synced_map_;  // the browser's map at the last sync
  kit::text_input::TextInputView* key_view_ = nullptr;
  StatusLabel* question_ = nullptr;
  std::map<Element, kit::button::Button*> buttons_;
  std::vector<Element> shown_;
  bool key_form_open_ = false;
  bool key_remove_confirm_ = false;
  bool key_error_ = false;
  std::vector<std::optional<std::uint64_t>> counts_;
};

}  // namespace panels::source_strip
