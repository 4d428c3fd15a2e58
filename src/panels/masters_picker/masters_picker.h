#pragma once

// The pane in which the user chooses master servers: a search, a region filter, the rows of
// the directory and custom masters grouped by operator, the custom-master form and the
// status lines. One lives in the Masters tab; each masters dialog makes its own, which also
// fetches one master at once and copies its servers into Favorites.

#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "panels/masters_picker/model.h"
#include "ui/focus.h"
#include "ui/tab_order.h"

class QScrollArea;
class QVBoxLayout;

namespace kit::button {
class Button;
}
namespace kit::scrollbar {
class Scrollbar;
}  // namespace kit::scrollbar
namespace kit::select {
class Select;
}
namespace kit::text_input {
class TextInput;
class TextInputView;
}  // namespace kit::text_input
namespace state::browser {
class Browser;
}
namespace state::masters {
class MastersState;
}

namespace panels::masters_picker {

class TextLine;

// The focus targets of one master row, by the control they belong to.
struct RowFocus {
  QPointer<QWidget> enable;
  QPointer<QWidget> fetch;
  QPointer<QWidget> import;
  QPointer<QWidget> remove;
};

class MastersPicker : public QWidget, public ui::TabOrdered {
  Q_OBJECT
 public:
  MastersPicker(bool in_dialog, state::browser::Browser* browser, QWidget* parent = nullptr);
  ~MastersPicker() override;

  // State, as the actions leave it.
  const std::string& query() const { return query_; }
  std::uint8_t region() const { return region_; }
  bool in_dialog() const { return in_dialog_; }
  bool adding() const { return adding_; }
  const std::optional<std::string>& custom_error() const { return custom_error_; }
  const std::optional<std::string>& notice() const { return notice_; }
  const std::map<std::string, Fetch>& fetches() const { return fetches_; }

  Visible visible_rows() const;
  // Focus targets in keyboard order: search, region, retry (after a failed directory fetch),
  // each row's fetch, import, remove and switch, then the custom-master controls.
  std::vector<ui::FocusHandle> focus_order() const;
  // The main window's Tab order: `focus_order`, with the list's empty state where the rows
  // would be and the introduction's enable button before the custom-master controls.
  std::vector<QWidget*> tab_order() const override;

  // Actions.
  void clear_search();
  void show_all_regions();
  void retry_directory();
  void enable_master(const std::string& id);
  void set_master_enabled(const std::string& id, bool on);
  void open_custom_form();
  void cancel_custom_form();
  void add_custom();
  void remove_custom(const std::string& id);
  void fetch_now(const state::masters::MasterRow& row);
  void import_to_favorites(const state::masters::MasterRow& row);
  // The favourites' addresses, demo rows left out.
  std::vector<std::string> favorite_addresses() const;
  // How many of the master's fetched servers an import would add, as last rendered (dialog
  // only).
  std::size_t fresh_servers(const state::masters::MasterRow& row) const;
  // The servers known for a master: its fetch-now result, else the Masters list's.
  std::optional<std::vector<sources::masters::MasterServer>> servers_of(
      const std::string& id) const;

  kit::text_input::TextInput* search() const { return search_; }
  kit::text_input::TextInput* custom_label() const { return custom_label_; }
  kit::text_input::TextInput* custom_address() const { return custom_address_; }
  kit::select::Select* region_select() const { return region_select_; }
  // The main window's scrolled pane; none in the dialog.
  QScrollArea* page() const { return page_; }

  // Builds the pane again from the state now (also run, coalesced, on every change).
  void render();

 Q_SIGNALS:
  // The pane was built again; the dialog re-reads the focus order.
  void rendered();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void schedule_render();
  // The button that opens the custom-master form: the dialog's, or the main window's in the
  // introduction; none while the form is open there.
  QWidget* custom_opener() const;
  // Keeps the main window's pane tall enough for every part at the column's width.
  void fit_page();
  // Scrolls the focused control into view in the list and in the main window's pane.
  void reveal(QWidget* focused);
  // Counts once per render what fresh_servers gives for the shown masters.
  void count_fresh_servers(const std::vector<Item>& items);
  void apply_fetch(const std::string& id, std::optional<sources::masters::FetchResult> result);
  // What a row shows; the list is built again when one changes.
  std::string row_signature(const Item::Row& item, std::int64_t now) const;
  QWidget* build_row(const Item::Row& item, std::int64_t now, bool first_in_block);
  QWidget* build_empty(const std::vector<state::masters::MasterRow>& all);
  QWidget* build_intro(const std::vector<state::masters::MasterRow>& all);
  void rebuild_list(const std::vector<Item>& items, const Visible& visible,
                    const std::vector<state::masters::MasterRow>& all, std::int64_t now);

  QPointer<state::browser::Browser> browser_;
  QPointer<state::masters::MastersState> masters_;
  bool in_dialog_;
  std::string query_;
  std::uint8_t region_ = kAllRegions;
  bool adding_ = false;
  std::optional<std::string> custom_error_;
  std::optional<std::string> notice_;
  std::map<std::string, Fetch> fetches_;
  std::map<std::string, RowFocus> row_focus_;
  std::map<std::string, std::size_t> fresh_counts_;
  // The import count a row showed when its running fetch began (dialog only).
  std::map<std::string, std::size_t> import_room_;
  bool render_pending_ = false;
  std::string list_signature_;

  kit::text_input::TextInput* search_;
  kit::text_input::TextInput* custom_label_;
  kit::text_input::TextInput* custom_address_;
  kit::select::Select* region_select_;
  kit::text_input::TextInputView* search_view_;
  kit::text_input::TextInputView* label_view_;
  kit::text_input::TextInputView* address_view_;
  QVBoxLayout* column_;
  QWidget* intro_slot_;
  TextLine* summary_;
  TextLine* directory_line_;
  kit::button::Button* retry_;
  QScrollArea* list_;
  kit::scrollbar::Scrollbar* scrollbar_;
  // The main window's pane scrolls as a whole when it is too short.
  QScrollArea* page_ = nullptr;
  QWidget* column_host_ = nullptr;
  kit::scrollbar::Scrollbar* page_scrollbar_ = nullptr;
  QWidget* custom_closed_;
  QWidget* custom_form_;
  kit::button::Button* add_custom_button_;
  kit::button::Button* add_button_;
  kit::button::Button* cancel_button_;
  TextLine* custom_hint_;
  TextLine* notice_line_;
  QWidget* intro_ = nullptr;
  std::string intro_signature_;
};

}  // namespace panels::masters_picker
