#pragma once

#include <QPointer>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/logs/filter.h"
#include "core/logs/upnp.h"
#include "persist/files.h"
#include "persist/logs/log_prefs.h"
#include "services/stream.h"
#include "state/logs/commands.h"
#include "state/logs/target.h"
#include "state/logs/tasks.h"
#include "state/logs/types.h"
#include "ui/entity.h"
#include "ui/events.h"

namespace services {
class Services;
}
namespace state::servers {
class ServerListState;
}
namespace state::browser {
class Browser;
}

namespace state::logs {

using persist::logs::kLogsFile;
using persist::logs::LogPrefs;

inline constexpr std::size_t kMaxLogServers = 256;
inline constexpr std::size_t kMaxChatServers = 64;
inline constexpr std::size_t kChatLinesCap = 1000;
inline constexpr std::size_t kDefaultLogCap = 5000;
inline constexpr const char* kTaskFailed = "log listener task failed";
// The most time one slice of the feed may take on the UI thread (half a 4.17 ms frame).
inline constexpr auto kSliceBudget = std::chrono::microseconds(2000);

// Periods and the gateway search; tests shorten them and point UPnP at a fake gateway.
struct LogsOptions {
  std::chrono::milliseconds drain_delay{100};
  std::chrono::milliseconds stats_period{1000};
  std::chrono::milliseconds lookup_limit{kLookupLimit};
  qlm_core::logs::upnp::DiscoverOptions discover;
};

// The application-wide log listener state: the preferences of logs.json, the listener's
// start and stop with its UPnP mapping, the servers it accepts lines from, and the kept log
// and chat lines of each server. Lives on the UI thread; the network work runs on the
// runtime and comes back through the stream bridge and spawned results.
class LogsState : public ui::Entity {
  Q_OBJECT
 public:
  LogsState(std::shared_ptr<services::Services> services, std::filesystem::path config_dir,
            LogsOptions options = {}, QObject* parent = nullptr);
  ~LogsState() override;

  // `services` may be null where the listener never starts (views under test).
  // The application-wide state, created on first use; a browser given then (the bottom
  // panel's) makes its favourites the accepted sources.
  static std::shared_ptr<LogsState> global(state::browser::Browser* browser = nullptr);
  // True while the application-wide state exists and is Starting or Listening.
  static bool is_listening();

  // Observes a favourites list: its non-demo addresses become accepted sources.
  void watch_favorites(state::servers::ServerListState* favorites);

  // Off → Starting: binds the listener (and maps it) on the runtime. Else nothing.
  void start();
  // Listening → Stopping: tears the listener down and removes the mapping. Else nothing.
  void stop();
  // Empties one server's log lines; their ids are not reused. No event.
  void clear_lines(const std::string& server);
  // Stores one own chat line under the server (an answered or failed chat message).
  void add_own_chat(const std::string& server, ChatLine line);

  // Callers change a field, then call save_prefs.
  void set_port(std::uint16_t port) { prefs_.port = port; }
  void set_upnp(bool on) { prefs_.upnp = on; }
  // A non-empty text that is not a dotted IPv4 address, or the current one, is ignored;
  // empty clears the manual address. Saves when it changed.
  void set_public_ip(const std::string& text);
  // Writes logs.json from the preferences and notifies, also when the write failed (the
  // values stay in memory). A failure is printed on standard error and returned.
  persist::IoResult save_prefs();

  // Get log: points a server at the listener over RCON. Gives the error text at once when
  // nothing can be sent (listener off, a Source secret that is not a number); otherwise
  // sends "sv_logsecret" (Source, with a secret), "log on" and "logaddress_add" in order and
  // later calls `done`. Only a server that accepted them has its secret, target and public
  // address kept; a failure leaves the old ones in force.
  std::optional<std::string> get_log(const std::string& address, bool source, std::uint32_t ip,
                                     std::optional<std::string> secret, RunCommand run,
                                     CommandDone done);
  // The Stop log command for a server: its recorded target, else the one computed now.
  std::variant<std::vector<std::string>, std::string> stop_log_commands(const std::string& address,
                                                                        bool source) const;
  // Stop log: the error text at once, or sends the command and later calls `done`; success
  // forgets the target and the server's secret.
  std::optional<std::string> stop_log(const std::string& address, bool source, RunCommand run,
                                      CommandDone done);
  // Sends say (or say_team, Source only) with the cleaned text; the outcome becomes an own
  // chat line ("Console", or "Not sent" with the error). A blank message sends nothing.
  void send_chat(const std::string& address, bool source, std::string_view text, bool team,
                 RunCommand run);

  // The log target of a server's address under the running listener.
  std::variant<LogTarget, std::string> target_for(std::string_view address) const;
  // The port Get log names: the target's, else the mapped or bound port; 0 while off.
  std::uint16_t target_port(std::string_view address) const;
  // Adds a server outside the favourites to the accepted sources (Get log); true when new.
  bool add_extra_source(const std::string& address);
  // Re-reads the accepted sources and hands a changed list to a lookup.
  void sync_allowed();

  const std::filesystem::path& config_dir() const { return config_dir_; }
  const LogPrefs& prefs() const { return prefs_; }
  ListenerState listener_state() const { return listener_state_; }
  std::uint64_t generation() const { return generation_; }
  const std::optional<std::string>& start_error() const { return start_error_; }
  const std::optional<StartInfo>& start_info() const { return start_info_; }
  // The port the running listener is bound to; absent while it is not running.
  std::optional<std::uint16_t> local_port() const;
  const std::optional<std::string>& upnp_note() const { return upnp_note_; }
  // The error of the last mapping removal, when it failed; cleared by a start.
  const std::optional<std::string>& unmap_error() const { return unmap_error_; }
  const ListenerCounters& counters() const { return counters_; }
  const std::shared_ptr<qlm_core::logs::listener::Filter>& filter() const { return filter_; }
  const std::vector<std::string>& favorite_addrs() const { return favorite_addrs_; }
  const std::vector<std::string>& extra_addrs() const { return extra_addrs_; }
  std::uint64_t allowed_hash() const { return allowed_hash_; }
  const Kept<LogRow>* log_lines(const std::string& server) const;
  // Kept log lines per server: the logLines setting (5000 without settings).
  std::size_t log_cap() const;
  const Kept<ChatLine>* chat_lines(const std::string& server) const;
  std::size_t log_servers() const { return logs_.size(); }
  std::size_t chat_server_stores() const { return chat_.size(); }
  const std::unordered_set<std::string>& chat_servers() const { return chat_servers_; }
  std::map<std::string, LogTarget>& targets() { return targets_; }
  std::uint64_t tick() const { return tick_; }

  ui::Events<LogsEvent>& events() { return events_; }

  // Applies prepared lines in one step: one event per server and kind, one notify (the
  // feed's update, done at once; public for tests and benches).
  void apply_ingest(std::vector<Ingest> lines);
  // Lines of the feed not applied yet: a large drain is applied in slices of at most
  // `kSliceBudget` each, so the UI thread keeps its frames; its events follow the last one.
  std::size_t feed_backlog() const { return feed_queue_.size() - feed_next_; }
  // The drained batches of the listener, as the stream bridge hands them over.
  void take_batches(std::vector<IngestBatch> batches);
  // The quit step: tears down what runs or is being started; gives the wait for it.
  std::function<void(std::chrono::steady_clock::time_point)> quit();

  // One start's hand-over between its task and the state (internal).
  struct PendingStart;

 private:
  void apply_start(std::uint64_t generation, std::optional<StartResult> result);
  void apply_slice();
  void apply_line(Ingest& in, std::size_t cap);
  void finish_step();
  void refresh_stats();
  void apply_stopped(std::uint64_t generation, std::optional<std::string> unmap_error);
  // Takes the running listener out and tears it down on the runtime; gives the wait for it.
  std::shared_future<void> take_running(std::uint64_t generation);
  std::shared_future<void> teardown(std::shared_ptr<Running> running, std::uint64_t generation,
                                    bool report);
  void favorites_changed();

  std::shared_ptr<services::Services> services_;
  std::filesystem::path config_dir_;
  LogsOptions options_;
  LogPrefs prefs_;
  ListenerState listener_state_ = ListenerState::Off;
  std::uint64_t generation_ = 0;
  std::optional<std::string> start_error_;
  std::optional<StartInfo> start_info_;
  std::shared_ptr<Running> running_;
  std::optional<std::string> upnp_note_;
  std::optional<std::string> unmap_error_;
  ListenerCounters counters_;
  std::shared_ptr<qlm_core::logs::listener::Filter> filter_;
  std::shared_ptr<LookupOrder> lookup_order_;
  QPointer<state::servers::ServerListState> favorites_;
  std::vector<std::string> favorite_addrs_;
  // The favourites' entries version favorite_addrs_ was read at.
  std::optional<std::uint64_t> favorites_version_;
  std::vector<std::string> extra_addrs_;
  std::uint64_t allowed_hash_ = 0;
  std::unordered_map<std::string, Kept<LogRow>> logs_;
  std::unordered_map<std::string, Kept<ChatLine>> chat_;
  std::unordered_set<std::string> chat_servers_;
  std::map<std::string, LogTarget> targets_;
  std::uint64_t tick_ = 0;
  std::vector<Ingest> feed_queue_;
  std::size_t feed_next_ = 0;
  bool slice_owed_ = false;
  std::vector<std::string> log_touched_;
  std::vector<std::string> chat_touched_;
  std::shared_ptr<PendingStart> pending_start_;
  std::vector<std::shared_future<void>> teardowns_;
  QTimer stats_timer_;
  ui::Events<LogsEvent> events_;
  // Last, so it stops before what its callbacks use goes.
  services::Streams streams_;
};

}  // namespace state::logs
