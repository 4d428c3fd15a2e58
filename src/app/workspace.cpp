/*
 * Builds the main window's root view and joins its panels to the one browser state that it owns.
 * The constructor works in dependency order: icon cache, saved layout, browser and RCON state
 * first, then the panels that read them, then observers, the dialog layer and the timers. Panel
 * events come back through on_table_event and the subscriptions, which open dialogs or change
 * layout_ and schedule a save. Browser notifications pass through browser_changed, which picks the
 * left pane and refreshes the status bar. Panels hold plain pointers to the browser, so the
 * destructor deletes them before the members go.
 */
#include "app/workspace.h"

#include <QApplication>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "app/country_flags.h"
#include "app/status_bar.h"
#include "app/style.h"
#include "app/update_notice.h"
#include "dialogs/edit_server/edit_server_dialog.h"
#include "icons/assets.h"
#include "icons/icons.h"
#include "keys/actions.h"
#include "kit/empty_state/empty_state.h"
#include "kit/split/split_pane.h"
#include "kit/style/palette.h"
#include "kit/text_input/text_input.h"
#include "model/text/text.h"
#include "panels/bottom/bottom_panel.h"
#include "panels/chat/chat_panel.h"
#include "panels/console/console_panel.h"
#include "panels/info/info_panel.h"
#include "panels/list_empty/list_empty_view.h"
#include "panels/log/log_panel.h"
#include "panels/masters_picker/masters_picker.h"
#include "panels/placeholder/placeholder_panel.h"
#include "panels/players/players_panel.h"
#include "panels/rules/rules_panel.h"
#include "panels/server_table/server_table.h"
#include "panels/title_bar/title_bar.h"
#include "perf/probe.h"
#include "services/game_icons/worker.h"
#include "services/geoip/geo.h"
#include "services/services.h"
#include "services/stream.h"
#include "state/browser/browser.h"
#include "state/details/details_state.h"
#include "state/logs/logs_state.h"
#include "state/rcon/commands/commands.h"
#include "state/rcon/rcon_state.h"
#include "state/rcon/status_feed.h"
#include "state/settings/foreground.h"
#include "state/settings/settings.h"
#include "ui/action.h"
#include "ui/global.h"
#include "ui/key_context.h"
#include "ui/tab_order.h"

namespace app {

namespace palette = kit::style::palette;
using persist::layout::BottomTab;
using persist::layout::SourceTab;

namespace {

// Share of the height given to the lists and info row, so 64% above and 36% for the bottom panel;
// the saved ratio is what the pane starts with.
constexpr float kDefaultTop = 0.64f;
constexpr float kDefaultLeft = 0.72f;
// New game icons are drawn at most this often.
constexpr std::chrono::milliseconds kIconRedrawPeriod{250};

}  // namespace

// The saver is built from config_dir_ and options_, not from the parameters, which have been moved
// from by then. Both members are declared before saver_ in the class, and that order must stay.
Workspace::Workspace(std::shared_ptr<services::Services> hub, std::filesystem::path config_dir,
                     std::uint32_t demo_rows, std::shared_ptr<perf::Probe> probe,
                     WorkspaceOptions options, QWidget* parent)
    : QWidget(parent),
      config_dir_(std::move(config_dir)),
      probe_(std::move(probe)),
      options_(std::move(options)),
      saver_(config_dir_, options_.layout_delay) {
  setObjectName("workspace");
  ui::set_key_context(this, "Workspace");
  // It holds the focus when nothing inside does, but is no Tab stop: it shows no focus.
  setFocusPolicy(Qt::ClickFocus);
  // paintEvent fills the background itself.
  setAutoFillBackground(false);
  QPalette colors = palette();
  colors.setColor(QPalette::Window, palette::kWindow);
  colors.setColor(QPalette::WindowText, palette::kText);
  setPalette(colors);
  setFont(QFont(palette::kSans));

  // The game icon cache comes first: every view that draws a row asks it.
  game_icons_ = options_.game_icons_dir
                    ? services::game_icons::GameIcons::open(*options_.game_icons_dir)
                    : services::game_icons::GameIcons::empty();
  // This runs before the table, info panel and dialog host exist, which is why the worker's
  // callback tests each pointer. Without a hub the cache only serves what it already holds.
  if (hub && options_.fetch_game_icons) start_icon_worker(hub);
  icons_ = std::make_shared<icons::Icons>(icons::Icons::load());
  // Set before icons_ is handed to the flags, title bar and panels, so they all see the same
  // cache.
  icons_->game_icons = game_icons_;
  // Must come before the browser, the bottom panel and the splits, which start from its source,
  // tab and ratios.
  layout_ = persist::layout::load(config_dir_);
  flags_ = std::make_shared<CountryFlags>(icons_);
  auto env = state::servers::Env::of(hub, flags_);
  // The last chance to change the environment: the browser takes it over on the next statement.
  if (options_.tune_env) options_.tune_env(env);
  browser_ = std::make_unique<state::browser::Browser>(std::move(env), hub ? hub->geo() : nullptr,
                                                       config_dir_, demo_rows, layout_.source);
  auto rcon = state::rcon::RconState::global(hub);
  state::details::DetailsEnv details_env;
  details_env.services = hub;
  details_ = new state::details::DetailsState(browser_.get(), std::move(details_env), this);
  // Drops the constructor's own reference. The pointer is null from here on, so code that needs
  // the services belongs above this line.
  hub.reset();

  title_bar_ = new panels::title_bar::TitleBar(browser_.get(), icons_, this);

  // The closures below capture this plain pointer. It stays valid because the views are deleted
  // while browser_ is still alive.
  auto* browser = browser_.get();

  // The table reaches the browser through these callbacks. They look up the active list on every
  // call, so a change of source tab needs no rewiring.
  panels::server_table::ListAccess access;
  access.owner = browser;
  // The list's own notification reaches the browser's viewed-server tracking.
  access.selection_changed = [browser] { browser->active_list().notify(); };
  access.active_list = [browser] { return &browser->active_list().list(); };
  access.favorites = [browser] { return browser->active() == SourceTab::Favorites; };
  access.masters = [browser] { return browser->active() == SourceTab::Masters; };
  access.source = [browser] { return browser->active(); };
  access.record_connect = [browser](const std::string& address) {
    browser->record_connect(address);
  };
  // A selection made through the browser (the control file's "select") comes into view.
  access.on_browser_event = [browser](QObject* receiver, std::function<void()> callback) {
    // The event's content is dropped: the receiver learns only that something happened and reads
    // the browser again.
    browser->events().subscribe(receiver, [callback](const auto&) { callback(); });
  };
  access.set_sort = [browser](bool descending, model::list::SortKey key) {
    browser->active_list().set_sort(descending, key);
  };
  access.empty_view = [browser, icons = icons_](QWidget* parent,
                                                std::function<void()> focus_table) -> QWidget* {
    panels::list_empty::Feeds feeds;
    // An icon missing from the cache gives nullopt.
    feeds.game_icon = [cache = icons->game_icons](std::uint32_t app_id) {
      auto path = cache->get(app_id);
      return path ? std::optional<std::string>(path->string()) : std::nullopt;
    };
    return new panels::list_empty::ListEmptyView(browser, icons, std::move(focus_table),
                                                 std::move(feeds), parent);
  };
  auto& ops = access.ops;
  ops.add_to_favorites = [browser](std::vector<model::server::Entry> entries) {
    browser->add_to_favorites(std::move(entries));
  };
  ops.add_selection_to_favorites = [browser] { browser->add_selection_to_favorites(); };
  // Compares addresses without regard to ASCII case, so "HOST:1" matches a stored "host:1". Demo
  // entries never count as favorites. Each call scans the whole Favorites list.
  ops.is_favorite = [browser](const std::string& address) {
    const std::string key = model::text::ascii_lower(address);
    const auto& entries = browser->list(SourceTab::Favorites).list().entries();
    return std::any_of(entries.begin(), entries.end(), [&](const model::server::Entry& e) {
      return !e.demo && model::text::ascii_lower(e.address) == key;
    });
  };
  ops.check_listing = [browser](std::vector<std::string> addresses) {
    browser->check_listing(std::move(addresses));
  };
  ops.check_selection_listing = [browser] { browser->check_selection_listing(); };
  ops.move_selection_to_group = [browser](const std::string& group) {
    browser->move_selection_to_group(group);
  };
  // Writes to the Favorites list whichever source tab is active.
  ops.update_metas = [browser](std::vector<model::list::MetaUpdate> updates) {
    browser->list(SourceTab::Favorites).update_metas(updates);
  };
  access.game_icons = game_icons_;
  table_ = new panels::server_table::ServerTable(std::move(access));
  // With no saved widths the table keeps the ones it was built with; on_table_event erases the
  // entry when the table reports empty widths.
  if (auto saved = layout_.columns.find("servers"); saved != layout_.columns.end()) {
    table_->restore_columns(saved->second);
  }
  masters_picker_ = new panels::masters_picker::MastersPicker(false, browser);
  info_ = new panels::info::InfoPanel(browser, icons_);
  // The status feed keeps the selected server's RCON status fresh while Players shows.
  auto* feed = new state::rcon::StatusFeed(
      rcon,
      [browser]() -> std::optional<std::string> {
        // Asked again on each call, so the feed follows the selection; no selection gives nullopt.
        auto selected = state::rcon::ServerRef::selected(*browser);
        return selected ? std::optional<std::string>(selected->id) : std::nullopt;
      },
      [details = QPointer<state::details::DetailsState>(details_)](
          const std::string& server_id,
          const std::vector<state::rcon::status::StatusPlayer>& players) {
        // The feed and the details are separate objects, and this callback may run after the
        // details are gone.
        if (!details) return;
        std::vector<state::details::RconPlayer> records;
        records.reserve(players.size());
        for (const auto& p : players) {
          // The last field says only whether the Steam ID is known, not what it is.
          records.push_back({p.user_id, p.name, p.unique_id, p.bot, p.steam_id.has_value()});
        }
        details->set_rcon_status(server_id, std::move(records));
      },
      layout_.bottom_tab == BottomTab::Players, this);
  feed->watch(browser);
  panels::bottom::Hooks hooks;
  // The hooks hold guarded pointers, since the bottom panel may call them while its neighbours are
  // being destroyed.
  QPointer<state::details::DetailsState> details(details_);
  hooks.details_visible = [details](bool visible) {
    if (details) details->set_visible(visible);
  };
  hooks.feed_visible = [feed = QPointer(feed)](bool visible) {
    if (feed) feed->set_visible(visible);
  };
  auto logs = state::logs::LogsState::global(browser);
  // Created ahead of the bottom panel because two of the hooks, which are moved into that panel,
  // refer to it.
  auto* chat = new panels::chat::ChatPanel(browser, logs);
  hooks.chat_connected = [chat = QPointer(chat)] { return chat && chat->rcon_connected(); };
  hooks.focus_chat_input = [chat = QPointer(chat)] {
    if (chat) chat->focus_input();
  };
  bottom_ = new panels::bottom::BottomPanel(layout_.bottom_tab, browser, std::move(hooks));
  bottom_->set_view(BottomTab::Chat, chat);
  bottom_->set_view(panels::bottom::Tab::Console, new panels::console::ConsolePanel(browser));
  bottom_->set_view(BottomTab::Log, new panels::log::LogPanel(browser, logs));
  bottom_->set_view(BottomTab::Players, make_players_panel(rcon));
  bottom_->set_view(BottomTab::Rules, new panels::rules::RulesPanel(details_, browser));

  // Both pages stay alive in the stack and only the visible one changes, so the table keeps its
  // state while the masters picker shows.
  auto* left = new QStackedWidget;
  left->setObjectName("left-pane");
  left->addWidget(table_);
  left->addWidget(masters_picker_);
  left_ = left;

  QPointer<Workspace> self(this);
  split_top_ =
      new kit::split::SplitPane("split-top", kit::split::SplitPane::kHorizontal, layout_.left);
  // The list side keeps at least 420 and the info panel at least 220.
  split_top_->default_ratio(kDefaultLeft).min_sizes(420, 220).first(left).second(info_);
  split_top_->on_resize([self](float ratio) {
    if (self) self->set_left_ratio(ratio);
  });
  split_main_ =
      new kit::split::SplitPane("split-main", kit::split::SplitPane::kVertical, layout_.top);
  // The upper split is the first pane of this one, so the info panel shares the list's height and
  // the bottom panel spans the full width.
  split_main_->default_ratio(kDefaultTop).min_sizes(160, 90).first(split_top_).second(bottom_);
  split_main_->on_resize([self](float ratio) {
    if (self) self->set_top_ratio(ratio);
  });

  status_ = new StatusBar;
  // The notice may ask before the dialog host exists; restart_closes tests for that.
  update_notice_ = new UpdateNotice([this] { return restart_closes(); });
  status_->set_update_notice(update_notice_);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(title_bar_);
  // The stretch of 1 gives the split all spare height; the title bar and status bar keep their
  // own.
  column->addWidget(split_main_, 1);
  column->addWidget(status_);

  table_->events().subscribe(
      this, [this](const panels::server_table::TableEvent& e) { on_table_event(e); });
  // The info panel raises the same events as the table, so one handler serves both.
  static_cast<panels::info::InfoPanel*>(info_)->events().subscribe(
      this, [this](const panels::server_table::TableEvent& e) { on_table_event(e); });
  // Esc in an empty filter hands the keyboard back to the list.
  title_bar_->events().subscribe(this,
                                 [this](const panels::title_bar::TitleBarEvent&) { focus_list(); });
  bottom_->events().subscribe(this, [this](const panels::bottom::TabChanged& changed) {
    layout_.bottom_tab = changed.tab;
    schedule_layout_save();
  });
  // An RCON change can alter both the bot counts in the lists and the number of sessions a restart
  // would close.
  ui::observe(rcon.get(), this, [this] {
    refresh_rcon_bots(*browser_);
    update_notice_->restart_closes_changed();
  });
  ui::observe(logs.get(), this, [this] { update_notice_->restart_closes_changed(); });
  ui::observe(browser_.get(), this, [this] { browser_changed(); });
  // This signal covers the whole application, so the slot itself sorts out changes that don't
  // concern this window.
  connect(qApp, &QApplication::focusChanged, this, &Workspace::on_focus_changed);

  dialogs_ = new DialogHost(this, [this] { focus_list(); });
  dialogs_->on_closed([this] { update_notice_->restart_closes_changed(); });
  // show_left_pane and focus_list both read this flag, so it has to be set before them.
  masters_picker_shown_ = compute_masters_picker_shown();
  show_left_pane();
  register_actions();
  update_status();
  focus_list();

  // The timers start last, once everything their slots touch has been created.
  status_timer_.setInterval(options_.status_period);
  connect(&status_timer_, &QTimer::timeout, this, &Workspace::refresh_status_tick);
  status_timer_.start();
  rcon_bots_timer_.setInterval(options_.rcon_bots_period);
  connect(&rcon_bots_timer_, &QTimer::timeout, this, [this] { refresh_rcon_bots(*browser_); });
  rcon_bots_timer_.start();
  start_perf();
}

// Fetches missing icons in the background and redraws what shows them. When the worker can't
// start, the function returns and the views go on with the cache as it is.
void Workspace::start_icon_worker(const std::shared_ptr<services::Services>& hub) {
  auto worker = services::game_icons::start(hub->runtime(), game_icons_);
  if (!worker) return;
  icon_worker_ = std::make_unique<services::game_icons::Worker>(std::move(*worker));
  // Declared after icon_worker_ in the class, so the stream is destroyed before the worker it
  // reads from.
  icon_stream_ = std::make_unique<services::Streams>(this, &hub->runtime(), hub);
  // The ids in a batch are ignored: one redraw covers them all. Forty icons saved within one 250
  // ms period cost one pass, not forty.
  icon_stream_->start<std::uint32_t>({
      .receiver = std::move(icon_worker_->saved),
      .period = kIconRedrawPeriod,
      .on_batch =
          [this](std::vector<std::uint32_t>) {
            update();
            // The table's rows are drawn by its viewport, which the window's update leaves
            // as it was.
            if (table_) table_->table()->refresh();
            // The info panel's Game row asks the cache again.
            if (info_) static_cast<panels::info::InfoPanel*>(info_)->render();
            // An open dialog's layer lies over the content that has just changed.
            if (dialogs_) dialogs_->below_changed();
          },
  });
}

// Needs details_ and browser_ to exist already. The closures share ownership of the RCON state, so
// it lives as long as the panel holds them.
panels::players::PlayersPanel* Workspace::make_players_panel(
    std::shared_ptr<state::rcon::RconState> rcon) {
  auto* panel = new panels::players::PlayersPanel(details_, browser_.get());
  // Read once; a broken file leaves the menu explaining why, never a half-read list.
  auto commands = std::make_shared<const state::rcon::commands::Loaded>(
      state::rcon::commands::load_commands(config_dir_, icons::assets_dir()));
  for (const auto& message : commands->messages) {
    std::fprintf(stderr, "[commands.xml] %s\n", message.c_str());
  }
  panel->set_commands(std::move(commands));
  auto* browser = browser_.get();
  // Reports a server only when the selected row is real, has a session and that session is
  // connected. A demo row, no selection or a session in another state all give nullopt.
  panel->set_connected_server([browser, rcon]() -> std::optional<panels::players::ConnectedServer> {
    auto selected = state::rcon::ServerRef::selected(*browser);
    if (!selected || selected->demo) return std::nullopt;
    const auto* session = rcon->session(selected->id);
    if (!session || session->state != state::rcon::SessionState::Connected) {
      return std::nullopt;
    }
    return panels::players::ConnectedServer{selected->id, selected->address};
  });
  panel->set_runner([rcon, panel](const std::string& id, const std::string& command,
                                  std::function<void(panels::players::CommandReply)> done) {
    rcon->exec(id, command, true).then(panel, std::move(done));
  });
  return panel;
}

// The order matters: the focus signal first, then the dialogs, the layout and the remaining views,
// all while browser_ still exists. Left to the base class, the children would be deleted only
// after the members were gone.
Workspace::~Workspace() {
  // The views read the browser while they go: drop them first, deaf to their focus changes.
  disconnect(qApp, nullptr, this, nullptr);
  if (focus_log_) qApp->removeEventFilter(this);
  delete dialogs_;
  // The qualified name is needed because Workspace::layout() hides Qt's and returns the saved
  // layout instead.
  delete QWidget::layout();
  // Direct children only: each deletes its own subtree, and a list of nested widgets would delete
  // some of them twice.
  qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

void Workspace::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette::kWindow);
}

// Measures frames and follows window activation. Only an UpdateRequest to a top-level workspace
// counts as a frame, as a child widget is painted by its window.
bool Workspace::event(QEvent* event) {
  if (event->type() == QEvent::UpdateRequest && isWindow()) {
    // One frame: the window repaints its whole tree inside this event.
    if (probe_) probe_->frame_start();
    // While spinning, each frame changes the marker's colour before the base call paints, so there
    // is always something new to draw.
    if (spin_frames_) {
      ++*spin_frames_;
      QPalette p = spin_marker_->palette();
      p.setColor(QPalette::Window, spin_colour(*spin_frames_));
      spin_marker_->setPalette(p);
      spin_marker_->setAutoFillBackground(true);
      spin_marker_->raise();
    }
    const bool handled = QWidget::event(event);
    if (probe_) {
      probe_->frame_painted();
      // A weak pointer, so that a pending timer doesn't keep the probe alive after its owners let
      // go.
      std::weak_ptr<perf::Probe> probe = probe_;
      // A zero timer fires once control is back in the event loop, so the frame's end is recorded
      // after this handler has returned.
      QTimer::singleShot(0, [probe] {
        if (auto p = probe.lock()) p->frame_end();
      });
    }
    if (spin_frames_) {
      // Asking for another repaint from the event loop keeps the frames coming: each frame
      // schedules the next.
      QTimer::singleShot(0, this, [this] {
        update();
        // An open dialog's layer hides the window's content from the window's own repaint;
        // redrawing everything includes the layer.
        if (dialogs_->isVisible()) dialogs_->update();
      });
    }
    return handled;
  }
  if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) {
    // The foreground state is optional; without it, activation only affects focus.
    if (ui::Global<state::settings::Foreground>::has()) {
      state::settings::set_foreground(isActiveWindow());
    }
    dialogs_->keep_focus_in_dialog();
    if (focus_log_) log_focus_later(isActiveWindow() ? "active=true" : "active=false");
  }
  return QWidget::event(event);
}

// An open dialog uses Qt's own Tab order, so the walk doesn't leave for controls beneath it.
// Returning false tells Qt that no stop was found.
bool Workspace::focusNextPrevChild(bool next) {
  if (dialogs_->is_open()) return QWidget::focusNextPrevChild(next);
  QWidget* to = ui::next_tab_stop(this, QApplication::focusWidget(), next);
  if (!to) return false;
  to->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

// Corrects two cases: focus leaving an open dialog for a widget it doesn't accept goes back to the
// old widget, and focus lost altogether goes to the dialog or the list.
void Workspace::on_focus_changed(QWidget* old, QWidget* now) {
  // When the workspace is itself the window, every change passes; embedded, only those touching
  // its own widgets do.
  if (window() != this && !isAncestorOf(old) && !isAncestorOf(now)) return;
  if (dialogs_->is_open() && dialogs_->contains_widget(old) && now && !dialogs_->keeps_focus(now)) {
    // Losing focus is normal when the window is deactivated, so it is restored only while the
    // window is active.
    dialogs_->keep_focus_in_dialog(old);
  } else if (!now && isActiveWindow()) {
    if (dialogs_->is_open())
      dialogs_->keep_focus_in_dialog();
    else
      focus_list();
  }
}

// Depends on masters_picker_shown_ being current, so callers that change the flag do so first.
void Workspace::focus_list() {
  if (masters_picker_shown_) {
    // The picker's search field: what the user types next finds masters.
    static_cast<panels::masters_picker::MastersPicker*>(masters_picker_)
        ->search()
        ->focus_handle()
        .focus(Qt::OtherFocusReason);
    return;
  }
  table_->focus_handle().focus(Qt::OtherFocusReason);
}

bool Workspace::compute_masters_picker_shown() const {
  return browser_->active() == SourceTab::Masters && browser_->masters_empty();
}

// Only applies masters_picker_shown_; the caller works it out beforehand.
void Workspace::show_left_pane() {
  auto* stack = static_cast<QStackedWidget*>(left_);
  stack->setCurrentWidget(masters_picker_shown_ ? masters_picker_ : static_cast<QWidget*>(table_));
}

// Change layout_ before calling this. The saver waits for the configured delay, 500 ms by default.
void Workspace::schedule_layout_save() {
  saver_.schedule(layout_);
}

void Workspace::set_top_ratio(float ratio) {
  // The clamped value goes to both the saved layout and the pane, so the two agree even for a
  // ratio out of range.
  layout_.top = clamp_ratio(ratio);
  split_main_->set_ratio(layout_.top);
  schedule_layout_save();
  update();
}

void Workspace::set_left_ratio(float ratio) {
  layout_.left = clamp_ratio(ratio);
  split_top_->set_ratio(layout_.left);
  schedule_layout_save();
  update();
}

void Workspace::set_bottom_tab(std::uint8_t tab) {
  // The panel reports the change, which stores and saves the layout.
  bottom_->set_tab(static_cast<BottomTab>(tab));
}

void Workspace::set_source(std::uint8_t source) {
  browser_->set_active(static_cast<SourceTab>(source));
  // An open dialog keeps the keyboard.
  if (!dialogs_->is_open()) focus_list();
}

// Runs on every browser notification, so it compares first: the layout is saved only when the
// source differs, and the focus moves only when the picker appears or goes. Otherwise any list
// update could pull the focus away from what the user is typing in.
void Workspace::browser_changed() {
  if (browser_->active() != layout_.source) {
    layout_.source = browser_->active();
    schedule_layout_save();
  }
  const bool shown = compute_masters_picker_shown();
  if (shown != masters_picker_shown_) {
    masters_picker_shown_ = shown;
    show_left_pane();
    if (!dialogs_->is_open()) focus_list();
  }
  update_status();
}

std::vector<std::string> Workspace::refresh_status() const {
  const auto& list = browser_->active_list();
  RefreshInputs in;
  in.round_running = list.running();
  in.last_refresh = list.last_round_end();
  in.remote = list.source() != nullptr;
  // Without the settings the field keeps its default.
  if (ui::Global<state::settings::SettingsGlobal>::has()) {
    in.auto_refresh = ui::Global<state::settings::SettingsGlobal>::get().settings().autoRefresh;
  }
  in.now = std::chrono::system_clock::now();
  // Qualified to reach the free function; the bare name would find this member.
  return app::refresh_status(in);
}

StatusInputs Workspace::status_inputs() const {
  const auto& list = browser_->active_list();
  StatusInputs in;
  fill_counts(in, list.list());
  // Only a list without a remote source shows its own status text.
  if (!list.source()) in.list_status = list.status_text();
  in.notice = browser_->notice();
  in.refresh = refresh_status();
  return in;
}

void Workspace::update_status() {
  // Counts runs, including those that hand over the same texts as before.
  ++status_updates_;
  status_->set_inputs(status_inputs());
  // The status line lies under an open dialog's dim.
  if (dialogs_) dialogs_->below_changed();
}

void Workspace::refresh_status_tick() {
  auto texts = refresh_status();
  // The stored value starts out unset, which equals no list, not even an empty one, so the first
  // tick always updates. Later ticks do so only when a text differs.
  if (last_refresh_status_ == texts) return;
  last_refresh_status_ = std::move(texts);
  update_status();
}

// Events of other kinds fall through without effect.
void Workspace::on_table_event(const panels::server_table::TableEvent& event) {
  using namespace panels::server_table;
  if (auto* remove = std::get_if<Remove>(&event)) {
    open_dialog({DialogId::ConfirmRemove, remove->ids, 0});
  } else if (auto* edit = std::get_if<Edit>(&event)) {
    // The row may not be editable, so this is checked before the dialog is built.
    if (dialogs::edit_server::EditServerDialog::can_edit(*browser_, edit->id)) {
      open_dialog({DialogId::EditServer, {edit->id}, 0});
    }
  } else if (std::holds_alternative<Activate>(event)) {
    set_bottom_tab(0);
  } else if (auto* resized = std::get_if<ColumnsResized>(&event)) {
    // Empty widths erase the entry instead of storing it, so the next start finds nothing to
    // restore and uses the table's own widths.
    if (resized->widths.empty())
      layout_.columns.erase("servers");
    else
      layout_.columns["servers"] = resized->widths;
    schedule_layout_save();
  }
}

// Does nothing without a dialog factory. The request is copied because the caller's is const and
// the browser and icons are filled in here.
void Workspace::open_dialog(const DialogRequest& request) {
  if (!options_.dialogs) return;
  DialogRequest full = request;
  full.browser = browser_.get();
  full.icons = icons_;
  // The lambda captures locals by reference, so it is good only during this call. The second
  // argument marks the About dialog, which restart_closes leaves out.
  dialogs_->show_dialog([&](QWidget* layer) { return options_.dialogs(full, layer); },
                        request.id == DialogId::About);
  update_notice_->restart_closes_changed();
}

void Workspace::open_about() {
  // About never replaces a dialog that is already open; open_dialog itself makes no such check.
  if (dialogs_->is_open()) return;
  open_dialog({DialogId::About, {}, 0});
}

// Lists what a restart would end, in a fixed order. An open Settings dialog, two connected
// sessions and a running listener give "the open dialog", "2 RCON sessions" and "the log
// listener"; an empty result means nothing is lost.
std::vector<std::string> Workspace::restart_closes() const {
  std::vector<std::string> texts;
  if (dialogs_ && dialogs_->is_open() && !dialogs_->is_about())
    texts.emplace_back("the open dialog");
  // Zero sessions match neither branch and add no text.
  if (const auto sessions = state::rcon::RconState::connected_count(); sessions == 1) {
    texts.emplace_back("1 RCON session");
  } else if (sessions > 1) {
    texts.push_back(std::to_string(sessions) + " RCON sessions");
  }
  if (state::logs::LogsState::is_listening()) texts.emplace_back("the log listener");
  return texts;
}

// Static and driven by both the RCON observer and a timer. With no RCON state or no counts it
// returns early and leaves the lists as they are.
void Workspace::refresh_rcon_bots(state::browser::Browser& browser) {
  if (!ui::Global<state::rcon::RconState>::has()) return;
  const auto& rcon = ui::Global<state::rcon::RconState>::get();
  if (rcon.counts().empty()) return;
  const model::list::RconBots bots = [&rcon](std::string_view address) {
    return rcon.rcon_bots(address);
  };
  for (auto* list : browser.administrable_lists()) {
    // Notifies only the lists where the sync reports a change, which spares the others a redraw.
    if (list->list().sync_rcon_bots(bots, *list->env().lookup)) list->notify();
  }
}

}  // namespace app
