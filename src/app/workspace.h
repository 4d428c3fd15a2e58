#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dialog_host.h"
#include "app/layout_saver.h"
#include "app/status_texts.h"
#include "panels/server_table/table_event.h"
#include "perf/control.h"
#include "persist/layout/layout.h"

namespace services {
class Services;
class Streams;
namespace game_icons {
class GameIcons;
struct Worker;
}  // namespace game_icons
}  // namespace services
namespace icons {
class Icons;
}
namespace perf {
class Probe;
}
namespace panels::server_table {
class ServerTable;
}
namespace panels::bottom {
class BottomPanel;
}
namespace panels::title_bar {
class TitleBar;
}
namespace kit::split {
class SplitPane;
}
namespace state::browser {
class Browser;
}
namespace state::servers {
struct Env;
}
namespace state::details {
class DetailsState;
}
namespace state::rcon {
class RconState;
}
namespace panels::players {
class PlayersPanel;
}

namespace app {

class CountryFlags;
class StatusBar;
class UpdateNotice;

// The dialogs the workspace opens.
enum class DialogId {
  AddServer,
  BatchAdd,
  QtImport,
  QtHistory,
  Masters,
  Traceroute,
  History,
  EditServer,
  ConfirmRemove,
  Settings,
  About,
  Help,
};

// What an opener hands to a dialog's constructor besides the layer to build it in.
struct DialogRequest {
  DialogId id;
  std::vector<std::string> addresses;  // the focused server, the ids to remove or edit
  std::uint8_t history_view = 0;
  // The focused row as the history dialogs show it.
  std::string name{};
  std::optional<std::uint32_t> max_slots{};
  bool demo = false;
  bool offline = false;                         // the latest query got no answer
  state::browser::Browser* browser = nullptr;   // filled in by the workspace
  std::shared_ptr<const icons::Icons> icons{};  // filled in by the workspace
};

// Builds a dialog inside `layer` and focuses an element of it; null when that dialog cannot
// be built (yet).
using DialogFactory = std::function<QWidget*(const DialogRequest&, QWidget* layer)>;

struct WorkspaceOptions {
  std::chrono::milliseconds layout_delay{500};
  std::chrono::milliseconds status_period{15000};
  std::chrono::milliseconds rcon_bots_period{15000};
  DialogFactory dialogs;
  // Tests shorten the lists' clocks and replace their querier.
  std::function<void(state::servers::Env&)> tune_env;
  // The game icon cache folder (none: an empty cache) and whether missing icons are fetched.
  std::optional<std::filesystem::path> game_icons_dir;
  bool fetch_game_icons = false;
};

// The root view of the main window: title bar, the server list beside the info panel above
// the bottom panel, the status bar, and the dialog layer over everything.
class Workspace : public QWidget {
  Q_OBJECT
 public:
  // The hub runs the lists' rounds and fetches; a hub without geolocation or history works.
  Workspace(std::shared_ptr<services::Services> hub, std::filesystem::path config_dir,
            std::uint32_t demo_rows, std::shared_ptr<perf::Probe> probe,
            WorkspaceOptions options = {}, QWidget* parent = nullptr);
  ~Workspace() override;

  void focus_list();
  void schedule_layout_save();
  // The split-pane handlers: the new share of the first pane.
  void set_top_ratio(float ratio);
  void set_left_ratio(float ratio);

  void on_table_event(const panels::server_table::TableEvent& event);
  void open_dialog(const DialogRequest& request);
  void open_about();
  void close_dialog() { dialogs_->close_dialog(); }
  std::vector<std::string> restart_closes() const;
  // Copies the fresh RCON status bot counts into every list but the Internet list.
  static void refresh_rcon_bots(state::browser::Browser& browser);

  // The texts about the last refresh of the active list.
  std::vector<std::string> refresh_status() const;
  StatusInputs status_inputs() const;
  // The 15 s status timer's run: stores the texts and redraws only when they changed.
  void refresh_status_tick();

  const persist::layout::Layout& layout() const { return layout_; }
  DialogHost* dialog_host() const { return dialogs_; }
  panels::server_table::ServerTable* server_table() const { return table_; }
  panels::title_bar::TitleBar* title_bar() const { return title_bar_; }
  StatusBar* status_bar() const { return status_; }
  state::browser::Browser* browser() const { return browser_.get(); }
  kit::split::SplitPane* split_main() const { return split_main_; }
  kit::split::SplitPane* split_top() const { return split_top_; }
  bool masters_picker_shown() const { return masters_picker_shown_; }
  panels::bottom::BottomPanel* bottom_panel() const { return bottom_; }
  QWidget* info_panel() const { return info_; }
  state::details::DetailsState* details() const { return details_; }
  const std::shared_ptr<perf::Probe>& probe() const { return probe_; }
  std::uint64_t status_updates() const { return status_updates_; }

  // The perf task's pass: the tick record once a second, then the new control commands.
  void run_perf_commands();
  // Where the keyboard focus is, as the focus diagnostics write it.
  std::string describe_focus() const;
  // One "[focus]" line 150 ms from now.
  void log_focus_later(std::string reason);
  std::optional<std::uint64_t> spin_frames() const { return spin_frames_; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  // Tab walks the window in reading order, over the controls on screen only.
  bool focusNextPrevChild(bool next) override;

 private:
  // Starts the game icon worker and redraws at most every 250 ms while new icons arrive.
  void start_icon_worker(const std::shared_ptr<services::Services>& hub);
  // The Players tab with the player commands and their RCON runner.
  panels::players::PlayersPanel* make_players_panel(std::shared_ptr<state::rcon::RconState> rcon);
  void register_actions();
  void set_bottom_tab(std::uint8_t tab);
  void set_source(std::uint8_t source);
  void browser_changed();
  bool compute_masters_picker_shown() const;
  void show_left_pane();
  // Selects the row with `address` in the active list, as the control file's "select" asks.
  void select_address(const std::string& address);
  // The perf control file's clicks on a column header and keys typed into the filter field,
  // delivered as the window system would.
  void click_header(const std::string& name);
  void type_filter_key(const std::string& key);
  void run_queued_perf_commands();
  void update_status();
  void on_focus_changed(QWidget* old, QWidget* now);
  void start_perf();
  bool filter_key(QObject* watched, QEvent* event);
  bool eventFilter(QObject* watched, QEvent* event) override;

  std::filesystem::path config_dir_;
  std::shared_ptr<perf::Probe> probe_;
  WorkspaceOptions options_;
  persist::layout::Layout layout_;
  LayoutSaver saver_;
  std::shared_ptr<services::game_icons::GameIcons> game_icons_;
  std::unique_ptr<services::game_icons::Worker> icon_worker_;
  std::unique_ptr<services::Streams> icon_stream_;
  std::shared_ptr<icons::Icons> icons_;
  std::shared_ptr<CountryFlags> flags_;
  std::unique_ptr<state::browser::Browser> browser_;
  state::details::DetailsState* details_ = nullptr;
  panels::title_bar::TitleBar* title_bar_ = nullptr;
  panels::server_table::ServerTable* table_ = nullptr;
  QWidget* masters_picker_ = nullptr;
  QWidget* info_ = nullptr;
  UpdateNotice* update_notice_ = nullptr;
  panels::bottom::BottomPanel* bottom_ = nullptr;
  QWidget* left_ = nullptr;
  kit::split::SplitPane* split_main_ = nullptr;
  kit::split::SplitPane* split_top_ = nullptr;
  bool masters_picker_shown_ = false;
  StatusBar* status_ = nullptr;
  DialogHost* dialogs_ = nullptr;
  QTimer status_timer_;
  QTimer rcon_bots_timer_;
  std::optional<std::vector<std::string>> last_refresh_status_;
  std::uint64_t status_updates_ = 0;
  QTimer perf_timer_;
  // Control commands not yet carried out: after a click or a key the rest wait a couple of
  // frames, as a person's next input would.
  std::deque<perf::Command> perf_queue_;
  bool perf_input_gap_ = false;
  std::chrono::steady_clock::time_point last_tick_;
  std::optional<std::uint64_t> spin_frames_;
  QWidget* spin_marker_ = nullptr;
  bool focus_log_ = false;
};

}  // namespace app
