#pragma once

#include <QTimer>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/result.h"
#include "core/runtime/runtime.h"
#include "demo/demo.h"
#include "model/list/server_list.h"
#include "model/list/sort.h"
#include "persist/layout/layout.h"
#include "persist/servers/servers.h"
#include "persist/settings/settings.h"
#include "services/query/querier.h"
#include "services/query/worker.h"
#include "services/stream.h"
#include "ui/entity.h"

namespace services {
class Services;
namespace history {
class Recorder;
}
}  // namespace services
namespace sources {
class ListSource;
}

namespace state::servers {

// What a list needs from the rest of the program. Tests shorten the clocks.
struct Env {
  qlm_core::runtime::Runtime* runtime = nullptr;          // where workers and round tasks run
  std::shared_ptr<void> keep_alive;                       // the runtime's owner (the services hub)
  std::shared_ptr<services::history::Recorder> recorder;  // none: history is off this run
  std::shared_ptr<const model::list::CountryLookup> lookup;
  std::chrono::milliseconds second{1000};      // one settings second on the refresh timer
  std::function<std::int64_t()> wall_seconds;  // default: the system clock
  std::optional<bool> log_rounds;              // default: QLM_LOG_ROUNDS is "1"
  double demo_time_scale = 1.0;                // demo answers wait their ping times this
  // The longest slice of a refresh's reading of a large list, between event-loop turns: a
  // frame holds one slice besides the window's painting.
  std::chrono::microseconds gather_slice{1000};
  // The longest slice of filtering or ordering a large list anew: it shares a frame with the
  // painting of the rows.
  std::chrono::microseconds view_slice{500};
  // The favourites' querier for a round; default: A2S with the round's timeout and retries.
  std::function<std::shared_ptr<services::query::Querier>(const persist::settings::Settings&)>
      querier;

  // Seconds since the epoch: wall_seconds, or the system clock's (never negative).
  std::int64_t wall_now() const;

  // The program's lists: the hub's runtime and history recorder.
  static Env of(std::shared_ptr<services::Services> hub,
                std::shared_ptr<const model::list::CountryLookup> lookup);
};

// The favourites file state: what servers.json holds besides the servers, and the writer
// that knows what is on disk and which copies are owed before the first write.
struct SavedState {
  std::filesystem::path config_dir;
  persist::servers::Flags flags;
  persist::servers::Writer writer;
};

// The favourites as read from servers.json and built into a list, ready to be put in place
// on the UI thread at no cost. Made anywhere: reading a large file belongs on the blocking
// pool.
struct PreparedFavorites {
  std::filesystem::path config_dir;
  persist::servers::Flags flags;
  std::optional<persist::servers::Writer> writer;
  std::optional<std::string> message;
  model::list::ServerList list;
  // The first query round's targets (the file's servers): a million of them are too many
  // to gather on the UI thread.
  std::vector<services::query::Target> first_round;
};

PreparedFavorites prepare_favorites(std::filesystem::path config_dir, std::uint32_t demo_rows,
                                    const model::list::CountryLookup& lookup);

// Up to this size servers.json is read where the list is made, within a frame's time;
// a larger file is read on the blocking pool while the list waits empty.
inline constexpr std::uintmax_t kInlineFavoritesBytes = 64 * 1024;
// Likewise up to this many demo rows are built where the list is made; more are built on the
// blocking pool, so the first frame does not wait for them.
inline constexpr std::uint32_t kInlineDemoRows = 4096;

struct AddServerError {
  std::string text;
};

// What an edit does when servers.json cannot be written: keep the change in memory (the next
// save tries again), or undo it so the list stays as the file has it (the editing dialogs
// show the error and keep their input for another try).
enum class OnSaveError : std::uint8_t { Keep, Undo };

// "Already in the list".
inline constexpr const char* kAlreadyInList = "Already in the list";
inline constexpr const char* kFavoritesEmpty =
    "No favorites yet. Use + Add, or select servers on the Masters or Internet tab and choose "
    "Add to favorites.";

// "2s", "2.5s", "200ms": the timeout of a "[round]" line.
std::string duration_text(std::uint32_t ms);

// The auto-refresh interval in settings seconds: the foreground interval, or in the
// background with the slowdown on the larger of both.
std::uint32_t refresh_interval(const persist::settings::Settings& settings, bool foreground);

// One server list on the UI thread: its model, the favourites file, and its query rounds.
class ServerListState : public ui::Entity {
  Q_OBJECT
 public:
  using Clock = std::chrono::steady_clock;

  // The favourites: servers.json of the folder, then `demo_rows` demo rows; refreshed once
  // and the auto-refresh timer armed.
  static std::unique_ptr<ServerListState> favorites(Env env, std::filesystem::path config_dir,
                                                    std::uint32_t demo_rows);
  // The favourites before their file is read: empty and not loaded, nothing is written
  // until install(). Servers added meanwhile join the file's list when it comes.
  static std::unique_ptr<ServerListState> favorites_pending(Env env);
  // Puts the read favourites in place (UI thread), refreshes them and arms the timer.
  void install(PreparedFavorites prepared);
  // An empty list around a source; its first fetch is the browser's.
  static std::unique_ptr<ServerListState> remote(persist::layout::SourceTab tab,
                                                 std::shared_ptr<sources::ListSource> source,
                                                 Env env, std::string empty_text);
  ~ServerListState() override;

  // Editing (the favourites). add_server gives the new row id or the error text; a server
  // that cannot be saved is not added and gives the save error.
  qlm_core::Result<std::string, AddServerError> add_server(std::string_view address,
                                                           qlm_core::a2s::Engine engine,
                                                           std::string_view alias,
                                                           std::string_view group);
  std::vector<std::string> add_entries(std::vector<model::server::Entry> entries,
                                       OnSaveError on_error = OnSaveError::Keep);
  std::size_t remove_many(std::span<const std::string> ids,
                          OnSaveError on_error = OnSaveError::Keep);
  std::size_t update_metas(std::span<const model::list::MetaUpdate> updates,
                           OnSaveError on_error = OnSaveError::Keep);
  // Writes servers.json when its text changed; false (and the status text set) on failure.
  bool save();
  // The same on the blocking pool, for a change that needs no answer (the sort): the UI
  // thread does not wait for the disk. A failure sets the status text when it comes.
  void save_in_background();
  // Why the last edit could not be written ("Could not save server list: {}"); none when it
  // was written or had nothing to write.
  const std::optional<std::string>& save_error() const { return save_error_; }
  // A new order or filter; a large list works it out a slice at a time between event-loop
  // turns, shows the rows as they were meanwhile, and notifies once the new view is on
  // show. A newer change replaces one not yet done. set_filter leaves the first notify to
  // its caller.
  void set_sort(bool descending, model::list::SortKey key);
  void set_filter(model::list::ListFilter filter);
  // Keeps the favourites' hide-offline switch in servers.json.
  void set_saved_hide_offline(bool hide);
  // Records in servers.json that the predecessor's server or history import was offered;
  // saves and notifies only the first time. False for a list without a file.
  bool mark_qt_import_offered();
  bool mark_qt_history_offered();
  void query_rows();

  // Rounds.
  void refresh();
  // Whether a refresh is still gathering its targets (a large list is read in slices).
  bool gathering() const { return gather_.has_value(); }
  void ping_stale(std::int64_t since);
  void start_round(std::vector<services::query::Target> targets,
                   services::query::Targets demo_targets, demo::DemoQuerier::Bases demo_answers);
  // Stops the running round for a fetch: its workers stop after their next answer.
  void stop_round();
  void schedule_refresh();
  void reschedule() { schedule_refresh(); }
  void auto_refresh();
  void apply_answers(std::vector<services::query::Answer> batch);
  void finish_round(std::uint64_t round, Clock::time_point started);

  // Reading.
  model::list::ServerList& list() { return list_; }
  const model::list::ServerList& list() const { return list_; }
  persist::layout::SourceTab source_tab() const { return source_tab_; }
  const std::shared_ptr<sources::ListSource>& source() const { return source_; }
  const std::optional<SavedState>& saved_state() const { return saved_; }
  const std::optional<std::string>& status_text() const { return status_text_; }
  void set_status_text(std::optional<std::string> text) { status_text_ = std::move(text); }
  const std::string& empty_text() const { return empty_text_; }
  bool running() const { return running_; }
  bool fetching() const { return fetching_; }
  void set_fetching(bool fetching) { fetching_ = fetching; }
  bool loaded() const { return loaded_; }
  void set_loaded(bool loaded) { loaded_ = loaded; }
  bool demo_refresh() const { return demo_refresh_; }
  void set_demo_refresh(bool on) { demo_refresh_ = on; }
  std::uint64_t round_id() const { return round_id_; }
  const std::unordered_set<std::string>& pending_ids() const { return pending_ids_; }
  std::optional<std::int64_t> stale_since() const { return stale_since_; }
  std::optional<std::chrono::system_clock::time_point> last_round_end() const {
    return last_round_end_;
  }
  bool refresh_timer_armed() const { return refresh_timer_.isActive(); }
  const Env& env() const { return env_; }

 private:
  ServerListState(Env env, persist::layout::SourceTab tab, std::string empty_text);

  bool log_rounds() const;
  const char* tab_name() const;

  // A refresh's targets, read from the list a slice at a time: reading 100,000 rows and
  // copying their last answers takes far longer than a frame.
  struct Gather {
    std::size_t next = 0;  // the row the next slice starts at
    std::size_t rows = 0;  // the list's length when it started
    std::string last_id;   // the id of row next - 1
    bool sliced = false;
    std::vector<services::query::Target> targets;
    services::query::Targets demo_targets;
    demo::DemoQuerier::Bases demo_answers;
  };
  // Reads rows until the slice's time is up; starts the round once every row is read.
  void gather_slice();

  Env env_;
  model::list::ServerList list_;
  std::optional<SavedState> saved_;
  std::optional<std::string> status_text_;
  std::optional<std::string> save_error_;
  std::string empty_text_;
  std::shared_ptr<sources::ListSource> source_;
  persist::layout::SourceTab source_tab_;
  std::unordered_set<std::string> pending_ids_;
  services::query::CancelFlag cancel_;
  std::uint64_t round_id_ = 0;
  bool running_ = false;
  bool fetching_ = false;
  bool loaded_ = false;
  bool demo_refresh_ = false;
  std::optional<std::int64_t> stale_since_;
  std::optional<std::chrono::system_clock::time_point> last_round_end_;
  Clock::time_point last_auto_refresh_;
  QTimer refresh_timer_;
  std::optional<Gather> gather_;
  // Counts refreshes: a worker's reserved tables are for the refresh that asked for them.
  std::uint64_t gather_serial_ = 0;
  QTimer gather_timer_;
  QTimer view_timer_;
  // The background write under way: a save waits for it, as both write one file.
  std::shared_future<void> background_write_;
  // A background save asked for while a write was under way.
  bool background_owed_ = false;
  // One slice of the pending view, the next one queued; true once it is on show.
  bool advance_view();
  // The rounds' answers; stopping with the list drops their receivers, which stops the
  // workers.
  services::Streams streams_{this, env_.runtime, env_.keep_alive};
};

}  // namespace state::servers
