/*
 * Runs the log listener for the UI: it starts and stops it, stores the lines it delivers per
 * server, and sends the console commands that point a server's log here. Listener batches pass
 * through a queue into the log and chat stores, and events go out once per step. Slow work runs as
 * tasks on the services runtime; a generation number, raised by start and stop, tells a returning
 * task whether the state is still its to change. Favourites and extra addresses together feed the
 * listener's source filter through a lookup. At quit the teardowns still under way are collected
 * into one wait with a deadline.
 */
#include "state/logs/logs_state.h"

#include <fmt/format.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <cstdio>
#include <mutex>

#include "persist/config_dir.h"
#include "services/services.h"
#include "services/spawn.h"
#include "state/browser/browser.h"
#include "state/logs/chat.h"
#include "state/servers/server_list_state.h"
#include "state/settings/settings.h"
#include "ui/global.h"
#include "ui/quit_hooks.h"

namespace state::logs {

namespace {

using OptText = std::optional<std::string>;

// A known server is returned before the size is looked at, so feeding it evicts nothing; only a
// new server at the limit costs another its store. The reference is good until that entry is
// erased.
template <typename T>
Kept<T>& store_for(std::unordered_map<std::string, Kept<T>>& stores, const std::string& server,
                   std::size_t max_stores) {
  auto it = stores.find(server);
  if (it != stores.end()) return it->second;
  if (stores.size() >= max_stores) {
    // The least recently fed server goes, without an event.
    auto oldest = std::min_element(stores.begin(), stores.end(), [](const auto& a, const auto& b) {
      return a.second.last_fed < b.second.last_fed;
    });
    stores.erase(oldest);
  }
  return stores[server];
}

// Adds one line to a server's store, making room first; the store's pending sums grow and
// a store first touched by this step is listed in `touched`.
template <typename T>
void feed(std::unordered_map<std::string, Kept<T>>& stores, const std::string& server,
          std::size_t max_stores, std::size_t cap, std::uint64_t tick, T line,
          std::vector<std::string>& touched) {
  auto& store = store_for(stores, server, max_stores);
  store.cap = cap;
  store.last_fed = tick;
  // Must be read before the sum grows: zero pending lines means this step has not listed the
  // server yet.
  if (store.pending_added == 0) touched.push_back(server);
  store.pending_dropped += store.push(std::move(line));
  store.pending_added += 1;
}

// One event per touched server whose store is still there, with the step's sums.
template <typename T>
void announce(std::unordered_map<std::string, Kept<T>>& stores,
              const std::vector<std::string>& touched, LogsEvent::Kind kind,
              ui::Events<LogsEvent>& events) {
  for (const auto& server : touched) {
    auto it = stores.find(server);
    // A server evicted and fed again within one step is listed twice. The first pass publishes its
    // sums and zeroes them, so the second is skipped here.
    if (it == stores.end() || it->second.pending_added == 0) continue;
    auto& store = it->second;
    events.publish(LogsEvent{kind, LinesAdded{server, store.pending_added, store.pending_dropped}});
    store.pending_added = 0;
    store.pending_dropped = 0;
  }
}

}  // namespace

// One start's hand-over: the start task leaves its listener here for the UI, unless the
// application quit first, in which case the task tears it down itself.
struct LogsState::PendingStart {
  // Guards finished, abandoned and running, which the start task and the UI thread both touch.
  std::mutex mutex;
  bool finished = false;
  bool abandoned = false;
  std::shared_ptr<MappingGate> gate = std::make_shared<MappingGate>();
  std::shared_ptr<Running> running;
  std::promise<void> done;
  std::shared_future<void> done_future = done.get_future().share();

  // The move leaves the field null, so the listener goes to one taker: the start's callback or
  // quit().
  std::shared_ptr<Running> take() {
    std::lock_guard lock(mutex);
    return std::move(running);
  }
};

namespace {

asio::awaitable<StartResult> guarded_start(StartRequest request,
                                           std::shared_ptr<LogsState::PendingStart> pending) {
  StartResult result = co_await start_task(std::move(request));
  bool abandoned = false;
  {
    // Result and flag change under one lock. quit() therefore sees either an unfinished start it
    // can abandon, or a finished one whose listener, if it got one, is already stored.
    std::lock_guard lock(pending->mutex);
    pending->finished = true;
    abandoned = pending->abandoned;
    if (!abandoned) pending->running = std::move(result.running);
  }
  if (abandoned) {
    // done is signalled after the unmapping, because quit() may be waiting on its future for
    // exactly that.
    co_await unmap_task(std::move(result.running));
    pending->done.set_value();
  }
  // The result carries only the info and the error from here; the callback in start() puts the
  // listener back with take().
  result.running.reset();
  co_return result;
}

asio::awaitable<OptText> unmap_then_signal(std::shared_ptr<Running> running,
                                           std::shared_ptr<std::promise<void>> done) {
  auto failed = co_await unmap_task(std::move(running));
  // Signalled by the task itself and not by its UI callback, so quit() can block the UI thread on
  // the future without holding up the signal.
  done->set_value();
  co_return failed;
}

}  // namespace

LogsState::LogsState(std::shared_ptr<services::Services> services, std::filesystem::path config_dir,
                     LogsOptions options, QObject* parent)
    : ui::Entity(parent),
      services_(std::move(services)),
      config_dir_(std::move(config_dir)),
      options_(std::move(options)),
      prefs_(persist::logs::load(config_dir_)),
      filter_(std::make_shared<qlm_core::logs::listener::Filter>()),
      lookup_order_(std::make_shared<LookupOrder>()),
      streams_(this, services_ ? &services_->runtime() : nullptr, services_) {
  stats_timer_.setInterval(options_.stats_period);
  connect(&stats_timer_, &QTimer::timeout, this, [this] { refresh_stats(); });
  // The hook is where a running listener, or one still starting, gets torn down at exit; the
  // destructor does nothing of its own for it.
  ui::add_quit_hook(this, [this] { return quit(); });
}

LogsState::~LogsState() = default;

std::shared_ptr<LogsState> LogsState::global(state::browser::Browser* browser) {
  if (!ui::Global<LogsState>::has()) {
    // Without a hub (a view under test) the state keeps its preferences but never listens.
    auto hub = services::ServicesGlobal::has() ? services::services() : nullptr;
    ui::Global<LogsState>::set(std::make_shared<LogsState>(std::move(hub), persist::config_dir()));
  }
  auto logs = ui::Global<LogsState>::handle();
  // The settings dialog may have made the state before the bottom panel had a browser.
  if (browser && !logs->favorites_) {
    logs->watch_favorites(&browser->list(persist::layout::SourceTab::Favorites));
  }
  return logs;
}

// Asks without creating the state, and counts a start still in progress as listening.
bool LogsState::is_listening() {
  if (!ui::Global<LogsState>::has()) return false;
  const auto s = ui::Global<LogsState>::get().listener_state();
  return s == ListenerState::Starting || s == ListenerState::Listening;
}

void LogsState::watch_favorites(state::servers::ServerListState* favorites) {
  // Drops the link to the previous list, whose changes would otherwise still call
  // favorites_changed().
  if (favorites_) disconnect(favorites_, nullptr, this, nullptr);
  favorites_ = favorites;
  connect(favorites, &ui::Entity::changed, this, [this] { favorites_changed(); });
  favorite_addrs_.clear();
  // A version of the old list says nothing about the new one, so the next comparison has to fail.
  favorites_version_.reset();
  favorites_changed();
  // favorites_changed() returns early when the new list has no addresses, as favorite_addrs_ was
  // just emptied. This call makes sure the old addresses still leave the filter; if the sync has
  // already run, the hash check ends it.
  sync_allowed();
}

void LogsState::favorites_changed() {
  if (!favorites_) return;
  // Answers and selection changes notify too; the addresses change only with the entries.
  const std::uint64_t version = favorites_->list().entries_version();
  if (favorites_version_ == version) return;
  favorites_version_ = version;
  std::vector<std::string> addrs;
  for (const auto& entry : favorites_->list().entries()) {
    if (!entry.demo) addrs.push_back(entry.address);
  }
  if (addrs == favorite_addrs_) return;
  favorite_addrs_ = std::move(addrs);
  sync_allowed();
}

void LogsState::sync_allowed() {
  std::vector<std::string> all = favorite_addrs_;
  all.insert(all.end(), extra_addrs_.begin(), extra_addrs_.end());
  auto list = lookup_list(std::move(all));
  const auto hash = lookup_hash(list);
  // An unchanged lookup list starts no new lookup, so callers may sync as often as they like.
  if (hash == allowed_hash_) return;
  allowed_hash_ = hash;
  if (!services_) return;
  std::uint64_t seq = 0;
  {
    std::lock_guard lock(lookup_order_->mutex);
    // Every lookup gets the next number and the shared order holds the newest one, so a slow
    // lookup can be told from a later one that has overtaken it.
    seq = ++lookup_order_->newest;
  }
  asio::co_spawn(services_->runtime().executor(),
                 lookup_task(std::move(list), filter_, lookup_order_, seq, options_.lookup_limit),
                 asio::detached);
}

bool LogsState::add_extra_source(const std::string& address) {
  const auto known = [&](const std::vector<std::string>& list) {
    return std::find(list.begin(), list.end(), address) != list.end();
  };
  if (known(favorite_addrs_) || known(extra_addrs_)) return false;
  extra_addrs_.push_back(address);
  sync_allowed();
  return true;
}

void LogsState::start() {
  // Starts from Off only; during Starting, Listening or Stopping, or without services, the call
  // has no effect.
  if (listener_state_ != ListenerState::Off || !services_) return;
  start_error_.reset();
  unmap_error_.reset();
  listener_state_ = ListenerState::Starting;
  const std::uint64_t generation = ++generation_;
  notify();

  auto [sender, receiver] = qlm_core::runtime::make_channel<IngestBatch>();
  StartRequest request;
  request.port = prefs_.port;
  request.upnp = prefs_.upnp;
  request.filter = filter_;
  request.sink = std::move(sender);
  request.discover = options_.discover;
  auto pending = std::make_shared<PendingStart>();
  // Task and hand-over share one gate, through which quit() can reach a start that is still
  // running.
  request.gate = pending->gate;
  pending_start_ = pending;

  // The reading end is set up before the start task is spawned, so the first batches already have
  // a consumer.
  streams_.start<IngestBatch>({
      .receiver = std::move(receiver),
      .period = options_.drain_delay,
      .on_batch = [this](std::vector<IngestBatch> batches) { take_batches(std::move(batches)); },
      .on_end = nullptr,
      .last = nullptr,
  });
  services::spawn_on<StartResult>(services_->runtime(), this,
                                  guarded_start(std::move(request), pending),
                                  [this, generation, pending](std::optional<StartResult> result) {
                                    // Clears the slot only if it still holds this start's
                                    // hand-over.
                                    if (pending_start_ == pending) pending_start_.reset();
                                    if (result) result->running = pending->take();
                                    apply_start(generation, std::move(result));
                                  });
}

void LogsState::apply_start(std::uint64_t generation, std::optional<StartResult> result) {
  if (!result) {
    result.emplace();
    result->error = kTaskFailed;
  }
  if (generation != generation_) {
    // A newer start or stop owns the state; what this start made still goes properly.
    if (result->running) teardown(std::move(result->running), generation, false);
    return;
  }
  if (!result->running) {
    listener_state_ = ListenerState::Off;
    start_error_ = result->error.empty() ? std::string(kTaskFailed) : result->error;
    notify();
    return;
  }
  if (running_) teardown(std::move(running_), generation, false);
  running_ = std::move(result->running);
  listener_state_ = ListenerState::Listening;
  counters_ = {};
  // With a stored port of 0 and a listener bound to 40123, 40123 is saved and requested next time.
  // The port is read before info is moved away below.
  if (result->info.local_port != prefs_.port) {
    // A free port chosen by the start is kept for the next ones.
    prefs_.port = result->info.local_port;
    (void)save_prefs();
  }
  start_info_ = std::move(result->info);
  stats_timer_.start();
  notify();
}

void LogsState::take_batches(std::vector<IngestBatch> batches) {
  for (auto& batch : batches) {
    for (auto& line : batch) feed_queue_.push_back(std::move(line));
  }
  // While a slice is owed its timer will reach the new lines too, in arrival order, as they were
  // added at the end of the queue.
  if (!slice_owed_) apply_slice();
}

void LogsState::apply_slice() {
  slice_owed_ = false;
  const std::size_t cap = log_cap();
  const auto until = std::chrono::steady_clock::now() + kSliceBudget;
  while (feed_next_ < feed_queue_.size()) {
    apply_line(feed_queue_[feed_next_++], cap);
    // The clock is read at every 64th line only. A pass begins at 0 or at a multiple of 64, so it
    // applies at least 64 lines, or all that are left, even when the budget is already spent.
    if (feed_next_ % 64 == 0 && std::chrono::steady_clock::now() >= until) break;
  }
  if (feed_next_ < feed_queue_.size()) {
    // The rest in the next pass of the event loop, after whatever else waits.
    slice_owed_ = true;
    // With this as the timer's context, the call is dropped if the state is destroyed first.
    QTimer::singleShot(0, this, [this] { apply_slice(); });
    return;
  }
  feed_queue_.clear();
  feed_next_ = 0;
  // Reached only with the queue drained, so a backlog spread over several slices gives one event
  // per server and kind, not one per slice.
  finish_step();
}

std::size_t LogsState::log_cap() const {
  if (!ui::Global<state::settings::SettingsGlobal>::has()) return kDefaultLogCap;
  const auto lines = ui::Global<state::settings::SettingsGlobal>::get().settings().logLines;
  // At least one line is kept, even for a setting of 0.
  return std::max<std::size_t>(lines, 1);
}

void LogsState::apply_line(Ingest& in, std::size_t cap) {
  // Log and chat line share one tick. As it only grows, the smallest last_fed marks the store that
  // has waited longest.
  const std::uint64_t t = ++tick_;
  feed(logs_, in.server, kMaxLogServers, cap, t,
       LogRow{std::move(in.time), std::move(in.text), in.kind}, log_touched_);
  if (in.chat) {
    chat_servers_.insert(in.server);
    feed(chat_, in.server, kMaxChatServers, kChatLinesCap, t, std::move(*in.chat), chat_touched_);
  }
}

void LogsState::finish_step() {
  announce(logs_, log_touched_, LogsEvent::Kind::Lines, events_);
  announce(chat_, chat_touched_, LogsEvent::Kind::Chat, events_);
  log_touched_.clear();
  chat_touched_.clear();
  notify();
}

void LogsState::apply_ingest(std::vector<Ingest> lines) {
  const std::size_t cap = log_cap();
  for (auto& in : lines) apply_line(in, cap);
  // Lines of a feed slice still owed are announced with this step.
  if (!slice_owed_) finish_step();
}

void LogsState::add_own_chat(const std::string& server, ChatLine line) {
  // Own lines draw on the same tick counter, so sending chat also protects that server's store
  // from being the next evicted.
  feed(chat_, server, kMaxChatServers, kChatLinesCap, ++tick_, std::move(line), chat_touched_);
  if (!slice_owed_) finish_step();
}

void LogsState::refresh_stats() {
  if (!running_) {
    stats_timer_.stop();
    return;
  }
  auto counters = running_->counters();
  auto note = running_->renewal_status();
  // Observers are not notified when neither the counters nor the renewal note has changed since
  // the last period.
  if (counters == counters_ && note == upnp_note_) return;
  counters_ = counters;
  upnp_note_ = std::move(note);
  notify();
}

void LogsState::stop() {
  // Only a listener that is up can be stopped; a start in progress is left to finish.
  if (listener_state_ != ListenerState::Listening) return;
  listener_state_ = ListenerState::Stopping;
  // Raised before the teardown, which carries the new number so that apply_stopped() recognises
  // its own stop.
  const std::uint64_t generation = ++generation_;
  stats_timer_.stop();
  take_running(generation);
  notify();
}

std::shared_future<void> LogsState::take_running(std::uint64_t generation) {
  // The move empties running_, so refresh_stats() and quit() no longer see this listener.
  return teardown(std::move(running_), generation, true);
}

std::shared_future<void> LogsState::teardown(std::shared_ptr<Running> running,
                                             std::uint64_t generation, bool report) {
  // Finished teardowns are swept out here, which keeps the list from growing with each start and
  // stop.
  std::erase_if(teardowns_, [](const std::shared_future<void>& f) {
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  auto done = std::make_shared<std::promise<void>>();
  auto future = done->get_future().share();
  // Kept so that quit() can wait for a teardown begun earlier.
  teardowns_.push_back(future);
  services::spawn_on<OptText>(services_->runtime(), this,
                              unmap_then_signal(std::move(running), done),
                              [this, generation, report](std::optional<OptText> failed) {
                                if (report) apply_stopped(generation, failed ? *failed : OptText{});
                              });
  return future;
}

void LogsState::apply_stopped(std::uint64_t generation, std::optional<std::string> unmap_error) {
  // The error is kept even when a newer generation owns the state, while the state itself changes
  // only for a matching number.
  if (unmap_error) unmap_error_ = std::move(unmap_error);
  if (generation == generation_) {
    listener_state_ = ListenerState::Off;
    start_info_.reset();
  }
  notify();
}

std::function<void(std::chrono::steady_clock::time_point)> LogsState::quit() {
  // Copied before the calls below, since teardown() adds its own future to teardowns_ and that one
  // is pushed here separately.
  std::vector<std::shared_future<void>> waits = teardowns_;
  if (running_ && services_) waits.push_back(teardown(std::move(running_), generation_, false));
  if (auto pending = std::exchange(pending_start_, nullptr)) {
    std::unique_lock lock(pending->mutex);
    if (!pending->finished) {
      // Set under the lock while the start is unfinished, so guarded_start() will find it and
      // unmap by itself.
      pending->abandoned = true;
      // While it still looks for the gateway there is nothing to take back: the end does not
      // wait on a slow gateway.
      if (!pending->gate->close()) waits.push_back(pending->done_future);
    } else if (pending->running) {
      // Taken under the lock, so a later take() in the start's callback finds nothing and the
      // listener is not torn down twice.
      auto running = std::move(pending->running);
      lock.unlock();
      waits.push_back(teardown(std::move(running), generation_, false));
    }
  }
  return [waits = std::move(waits)](std::chrono::steady_clock::time_point deadline) {
    // All waits share one point in time, so the deadline bounds the whole wait and not each
    // teardown.
    for (const auto& wait : waits) wait.wait_until(deadline);
  };
}

void LogsState::clear_lines(const std::string& server) {
  auto it = logs_.find(server);
  if (it == logs_.end()) return;
  // dropped + lines.size() stays the same: 120 dropped and 30 kept become 150 and 0.
  it->second.dropped += it->second.lines.size();
  it->second.lines.clear();
  notify();
}

void LogsState::set_public_ip(const std::string& text) {
  // An empty text clears the address; anything else that is not a dotted quad is ignored without a
  // message.
  if ((!text.empty() && !persist::logs::is_ipv4(text)) || text == prefs_.public_ip) return;
  prefs_.public_ip = text;
  (void)save_prefs();
}

persist::IoResult LogsState::save_prefs() {
  auto written = persist::logs::save(config_dir_, prefs_);
  if (!written) {
    fmt::print(stderr, "[logs] could not save {}: {}\n", kLogsFile, written.error().text());
    std::fflush(stderr);
  }
  // Notifies after a failed write too, because the changed preferences stay in force in memory.
  notify();
  return written;
}

std::optional<std::uint16_t> LogsState::local_port() const {
  if (!start_info_) return std::nullopt;
  return start_info_->local_port;
}

std::variant<LogTarget, std::string> LogsState::target_for(std::string_view address) const {
  return log_target(address, start_info_, prefs_.public_ip);
}

std::uint16_t LogsState::target_port(std::string_view address) const {
  const auto target = target_for(address);
  if (const auto* t = std::get_if<LogTarget>(&target)) return t->port;
  if (!start_info_) return 0;
  // Without a target the port is still known: the external one if the gateway maps it, otherwise
  // the local one.
  return start_info_->mapped ? start_info_->external_port : start_info_->local_port;
}

// A returned text means nothing was sent and done will not be called; none means the run has begun
// and its outcome goes to done.
std::optional<std::string> LogsState::get_log(const std::string& address, bool source,
                                              std::uint32_t ip, std::optional<std::string> secret,
                                              RunCommand run, CommandDone done) {
  if (!start_info_) return std::string(kStartFirst);
  if (!source || (secret && secret->empty())) secret.reset();
  // Checked before the address is added or a command is sent, so a refusal leaves no trace.
  if (secret && !valid_secret(*secret)) return std::string(kBadSecret);
  const std::uint16_t port = target_port(address);
  // Accepted from now on, so the first lines of an answering server are kept.
  add_extra_source(address);
  std::vector<std::string> commands;
  // The secret goes first: as a failure ends the run, the log commands are not sent if the server
  // refuses it.
  if (secret) commands.push_back("sv_logsecret " + *secret);
  for (auto& c : get_log_commands(source, ip, port)) commands.push_back(std::move(c));

  QPointer<LogsState> self(this);
  run_commands(std::move(run), std::move(commands),
               [self, address, ip, port, secret, done = std::move(done)](ExecResult result) {
                 if (result.ok && self) {
                   // Remembered only after success, so that stop_log_commands() can name the same
                   // ip and port again.
                   self->targets_[address] = LogTarget{ip, port, TargetKind::Manual};
                   self->filter_->set_secret(address, secret);
                   const auto host = split_host(address);
                   const auto upnp =
                       self->start_info_ ? self->start_info_->public_ip : std::nullopt;
                   const bool upnp_ip = upnp && upnp->is_v4() && upnp->to_v4().to_uint() == ip;
                   // The address is kept as the public one only for a server outside this machine
                   // and its private network, and only if UPnP did not report the same one.
                   if (!is_loopback_host(host) && !is_private_host(host) && !upnp_ip) {
                     self->set_public_ip(LogTarget{ip, port, TargetKind::Manual}.ip_text());
                   }
                 }
                 // Called even when the state is gone; only the bookkeeping above needs it.
                 done(std::move(result));
               });
  return std::nullopt;
}

std::variant<std::vector<std::string>, std::string> LogsState::stop_log_commands(
    const std::string& address, bool source) const {
  // The remembered target wins over a computed one, since the port or public address may have
  // changed after the server was given its target.
  if (auto it = targets_.find(address); it != targets_.end()) {
    return del_log_commands(source, it->second.ip, it->second.port);
  }
  const auto target = target_for(address);
  if (const auto* error = std::get_if<std::string>(&target)) return *error;
  const auto& t = std::get<LogTarget>(target);
  return del_log_commands(source, t.ip, t.port);
}

std::optional<std::string> LogsState::stop_log(const std::string& address, bool source,
                                               RunCommand run, CommandDone done) {
  auto commands = stop_log_commands(address, source);
  if (auto* error = std::get_if<std::string>(&commands)) return *error;
  QPointer<LogsState> self(this);
  run_commands(std::move(run), std::get<std::vector<std::string>>(std::move(commands)),
               [self, address, done = std::move(done)](ExecResult result) {
                 if (result.ok && self) {
                   // After a failure the target stays, so another attempt names the same address.
                   self->targets_.erase(address);
                   self->filter_->set_secret(address, std::nullopt);
                 }
                 done(std::move(result));
               });
  return std::nullopt;
}

void LogsState::send_chat(const std::string& address, bool source, std::string_view text, bool team,
                          RunCommand run) {
  // Without source the text goes out as plain say, and the stored line is then not marked as team
  // chat either.
  team = team && source;
  auto command = chat::chat_command(text, team);
  if (!command) return;
  // The chat line shows the text as it was sent, after replacements and the cut, not as it was
  // typed.
  std::string clean = chat::sanitize_chat(text);
  QPointer<LogsState> self(this);
  run(*command, [self, address, clean, team](ExecResult result) {
    if (!self) return;
    ChatLine line;
    line.time = local_clock(std::chrono::system_clock::now());
    line.team = team;
    if (result.ok) {
      line.name = "Console";
      line.text = clean;
      line.origin = ChatOrigin::Sent;
    } else {
      line.name = "Not sent";
      // The reason follows the text: "hello" failing with "timed out" is shown as "hello (timed
      // out)".
      line.text = fmt::format("{} ({})", clean, result.text);
      line.origin = ChatOrigin::Failed;
    }
    self->add_own_chat(address, std::move(line));
  });
}

// Null for a server without a store. The pointer survives the adding of other servers, but not the
// eviction of this one, so it should not be held across feeds.
const Kept<LogRow>* LogsState::log_lines(const std::string& server) const {
  auto it = logs_.find(server);
  return it == logs_.end() ? nullptr : &it->second;
}

const Kept<ChatLine>* LogsState::chat_lines(const std::string& server) const {
  auto it = chat_.find(server);
  return it == chat_.end() ? nullptr : &it->second;
}

}  // namespace state::logs
