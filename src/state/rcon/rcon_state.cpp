/*
 * Keeps one console session per server and turns connect and exec calls into runtime tasks whose
 * results come back to the matching session. connect starts a login, and apply_opened stores the
 * job sender it yields; exec sends commands through that sender, and apply_output takes the
 * replies. A session's generation number moves on when a login starts and in close_session, so a
 * late result with an older number is dropped. Console lines go through an Appender, whose counts
 * lines_changed publishes. Bot counts are kept by address, apart from the sessions.
 */
#include "state/rcon/rcon_state.h"

#include <fmt/format.h>

#include <QCoreApplication>
#include <algorithm>
#include <tuple>

#include "core/runtime/blocking.h"
#include "core/text/utf8.h"
#include "model/server/entry.h"
#include "model/text/text.h"
#include "services/services.h"
#include "services/spawn.h"
#include "state/browser/browser.h"
#include "state/rcon/password_store.h"
#include "state/rcon/text.h"
#include "state/servers/server_list_state.h"
#include "state/settings/settings.h"
#include "ui/global.h"

namespace state::rcon {

namespace {

constexpr const char* kNotConnected = "Not connected";
constexpr const char* kSessionClosed = "Session closed";

// Error texts that mean the connection is gone; the session closes on them.
constexpr std::string_view kDeadNeedles[] = {"closed", "not connected", "unusable",
                                             "bad rcon password", "network error"};

// The error is lowered before the search, so the needles must be lower case. They match anywhere
// in the text: "Session closed" contains "closed" and counts as a dead connection.
bool names_dead_connection(std::string_view error) {
  const std::string lower = model::text::ascii_lower(error);
  return std::any_of(std::begin(kDeadNeedles), std::end(kDeadNeedles),
                     [&](std::string_view n) { return lower.find(n) != std::string::npos; });
}

// The receiver is taken by value so that it lives in the coroutine's frame while recv is
// suspended.
asio::awaitable<std::optional<Reply>> await_reply(qlm_core::runtime::Receiver<Reply> reply) {
  co_return co_await reply.recv();
}

// A missing store answers false. The lambda owns its share of the store, while the pool is only
// referenced and must outlive the wait.
asio::awaitable<bool> ask_session_only(asio::thread_pool& pool,
                                       std::shared_ptr<PasswordStore> store) {
  auto ask = [store = std::move(store)] { return store && store->session_only(); };
  co_return co_await qlm_core::runtime::blocking(pool, std::move(ask));
}

asio::awaitable<std::optional<std::string>> await_close(
    qlm_core::runtime::Receiver<std::string> closed) {
  co_return co_await closed.recv();
}

// Counts what a run of appends did to a session, for LinesAdded.
class Appender {
 public:
  // Stored plus dropped lines is a running total that trimming does not change, so its growth
  // since construction is the number of lines added. The session is held by reference and must not
  // be erased while the Appender is in use.
  explicit Appender(Session& session)
      : session_(session), before_(session.lines.size() + session.dropped) {}
  void push(std::string text, LineKind kind) {
    dropped_ += push_line(session_, Line::make(std::move(text), kind));
  }
  // Lines that would fall off at once are counted, not stored.
  void push_all(std::vector<std::string>& texts, LineKind kind) {
    // With max_lines 100, 100 lines stored and 250 texts, the first 150 are only counted. The
    // other 100 each push out an old line, so added and dropped both end at 250.
    std::size_t skip = texts.size() > session_.max_lines ? texts.size() - session_.max_lines : 0;
    session_.dropped += skip;
    dropped_ += skip;
    for (std::size_t i = skip; i < texts.size(); ++i) push(std::move(texts[i]), kind);
  }
  std::size_t added() const { return session_.lines.size() + session_.dropped - before_; }
  std::size_t dropped() const { return dropped_; }

 private:
  Session& session_;
  std::uint64_t before_;
  std::size_t dropped_ = 0;
};

}  // namespace

// Returns how many old lines fell off the front. That is usually 0 or 1, but more after the cap
// was lowered: with 500 lines stored and a cap of 100, the next append drops 401.
std::size_t push_line(Session& session, Line line) {
  session.lines.push_back(std::move(line));
  const std::size_t cap = std::max<std::size_t>(session.max_lines, 1);
  if (session.lines.size() <= cap) return 0;
  const std::size_t excess = session.lines.size() - cap;
  session.lines.erase(session.lines.begin(),
                      session.lines.begin() + static_cast<std::ptrdiff_t>(excess));
  session.dropped += excess;
  return excess;
}

// Copies the focused row, so the result stays valid when the list changes. A focus index past the
// end of the entries gives none, like no focus at all.
std::optional<ServerRef> ServerRef::selected(browser::Browser& browser) {
  const auto& list = browser.active_list().list();
  const auto focus = list.selection().focus();
  if (!focus || *focus >= list.entries().size()) return std::nullopt;
  const auto& entry = list.entries()[*focus];
  return ServerRef{entry.id, entry.address, entry.engine, entry.demo};
}

// hub_ must be declared before store_jobs_, whose initializer reads it. The limits are applied
// first, so sessions created later start with the configured line cap.
RconState::RconState(std::shared_ptr<services::Services> hub, std::shared_ptr<PasswordStore> store,
                     QObject* parent)
    : ui::Entity(parent),
      hub_(std::move(hub)),
      store_jobs_(std::make_shared<StoreJobs>(std::move(store), hub_->runtime().blocking_pool())) {
  apply_settings();
  // Only the keychain itself can say whether it is there, and asking it blocks.
  services::spawn_on<bool>(hub_->runtime(), this,
                           ask_session_only(hub_->runtime().blocking_pool(), store_jobs_->store()),
                           [this](std::optional<bool> only) {
                             // No answer, or false, leaves the flag as it is; observers are
                             // notified only when it turns true.
                             if (!only || !*only || session_only_) return;
                             session_only_ = true;
                             notify();
                           });
  if (ui::Global<settings::SettingsGlobal>::has()) {
    ui::observe(&ui::Global<settings::SettingsGlobal>::get(), this, [this] { apply_settings(); });
  }
}

RconState::~RconState() = default;

// The hub matters only to the call that creates the instance; later calls ignore it and return the
// existing one.
std::shared_ptr<RconState> RconState::global(std::shared_ptr<services::Services> hub) {
  if (!ui::Global<RconState>::has()) {
    if (!hub) hub = services::services();
    ui::Global<RconState>::set(std::make_shared<RconState>(std::move(hub), choose_store()));
  }
  return ui::Global<RconState>::handle();
}

std::size_t RconState::connected_count() {
  if (!ui::Global<RconState>::has()) return 0;
  const auto& sessions = ui::Global<RconState>::get().sessions_;
  return static_cast<std::size_t>(
      std::count_if(sessions.begin(), sessions.end(),
                    [](const auto& s) { return s.second.state == SessionState::Connected; }));
}

// Runs on every settings change, so it returns early unless one of the three values used here
// differs. Observers are then not notified for unrelated settings.
void RconState::apply_settings() {
  const auto s = settings::current_settings();
  const std::size_t lines = s.consoleLines;
  const Clock::duration fresh = std::chrono::seconds(s.rconBotsFreshSec);
  const Clock::duration timeout = std::chrono::milliseconds(s.rconTimeoutMs);
  if (lines == console_lines_ && fresh == bots_fresh_ && timeout == timeout_) return;
  set_limits(lines, timeout, fresh);
}

void RconState::set_limits(std::size_t console_lines, Clock::duration timeout,
                           Clock::duration bots_fresh) {
  console_lines_ = console_lines;
  timeout_ = timeout;
  bots_fresh_ = bots_fresh;
  // Lines over a lowered cap go at the session's next append.
  for (auto& [id, session] : sessions_) session.max_lines = std::max<std::size_t>(console_lines, 1);
  notify();
}

Session* RconState::find(std::string_view id) {
  auto it = sessions_.find(std::string(id));
  return it == sessions_.end() ? nullptr : &it->second;
}

const Session* RconState::session(std::string_view id) const {
  auto it = sessions_.find(std::string(id));
  return it == sessions_.end() ? nullptr : &it->second;
}

// Finds or creates the session and marks it as the most recently used. Only this path updates
// last_used; lookups through find do not. Creating one may evict another session, so references to
// other sessions must not be kept across this call.
Session& RconState::session_mut(const ServerRef& server) {
  ++clock_;
  if (auto* s = find(server.id)) {
    s->last_used = clock_;
    return *s;
  }
  if (sessions_.size() >= kMaxSessions) {
    // Not connected before connected, then the one used longest ago.
    auto victim =
        std::min_element(sessions_.begin(), sessions_.end(), [](const auto& a, const auto& b) {
          const bool ca = a.second.state == SessionState::Connected;
          const bool cb = b.second.state == SessionState::Connected;
          // false sorts before true, so a session still connecting with last_used 9 is evicted
          // before a connected one with last_used 3.
          return std::tie(ca, a.second.last_used) < std::tie(cb, b.second.last_used);
        });
    sessions_.erase(victim);
  }
  Session session;
  session.server = server;
  session.max_lines = std::max<std::size_t>(console_lines_, 1);
  session.last_used = clock_;
  return sessions_.emplace(server.id, std::move(session)).first->second;
}

// Notifies even when no line was added, since a silent reply still changes the pending count and
// perhaps the status.
void RconState::lines_changed(const std::string& id, std::size_t added, std::size_t dropped) {
  if (added != 0) events_.publish(LinesAdded{id, added, dropped});
  notify();
}

// Does nothing while a login is under way or done. A demo row gets a session too, but only to show
// the error line in it.
void RconState::connect(const ServerRef& server, std::string password, bool remember) {
  Session& session = session_mut(server);
  if (server.demo) {
    Appender lines(session);
    lines.push("Demo server: RCON is not available for synthetic rows", LineKind::Error);
    lines_changed(server.id, lines.added(), lines.dropped());
    return;
  }
  if (session.state != SessionState::Disconnected) return;
  // Results of an earlier attempt carry the old number and no longer match from here on.
  ++session.generation;
  session.state = SessionState::Connecting;
  session.remember = remember;
  Appender lines(session);
  lines.push(fmt::format("Connecting to {} ({})\u2026", server.address,
                         model::server::engine_name(server.engine)),
             LineKind::Info);
  // Copied before lines_changed, so the code after the notification no longer touches the session
  // reference.
  const std::uint64_t generation = session.generation;
  lines_changed(server.id, lines.added(), lines.dropped());

  // The sender travels with the login and later carries the text of a lost connection; the
  // receiver is awaited by a task of its own, apart from the login result.
  auto [closed, close_notice] = qlm_core::runtime::make_channel<std::string>();
  ConnectInput input{server,           std::move(password), timeout_,          store_jobs_->store(),
                     &hub_->runtime(), resolver_,           std::move(closed), password_limit_};
  QPointer<RconState> self(this);
  // Ends empty when the login fails or the connection ends on our side.
  services::spawn_on<std::optional<std::string>>(
      hub_->runtime(), this, await_close(std::move(close_notice)),
      [self, id = server.id, generation](std::optional<std::optional<std::string>> text) {
        if (self && text && *text) self->apply_closed(std::move(**text), id, generation);
      });
  services::spawn_on<ConnectResult>(
      hub_->runtime(), this, connect_task(std::move(input)),
      [self, id = server.id, generation](std::optional<ConnectResult> result) {
        if (!self) return;
        // A task that yields nothing is turned into an error, so that apply_opened takes the
        // session out of Connecting. Left there, it would make connect ignore further attempts.
        if (!result) result = ConnectResult(std::string("RCON task failed"));
        self->apply_opened(std::move(*result), id, generation);
      });
}

void RconState::apply_opened(ConnectResult result, const std::string& id,
                             std::uint64_t generation) {
  Session* session = find(id);
  // A dropped Opened takes its job sender along, which closes the connection it opened.
  if (!session || session->generation != generation) return;
  Appender lines(*session);
  if (!result) {
    session->state = SessionState::Disconnected;
    lines.push(std::move(result).error(), LineKind::Error);
  } else {
    Opened opened = std::move(*result);
    session->state = SessionState::Connected;
    session->jobs = std::move(opened.jobs);
    session->password = opened.password;
    // A password that came from the store is already saved, so only the flag is set. A typed one
    // is saved here, after the server accepted it, and not when it was entered.
    if (opened.from_store) {
      session->remember = true;
    } else if (session->remember) {
      start_store_job(session->server, opened.password);
    }
    lines.push("Connected", LineKind::Info);
  }
  lines_changed(id, lines.added(), lines.dropped());
  // Looked up again after the notifications instead of relying on the earlier pointer. The first
  // status request goes out only once the session is connected and its job sender is in place.
  session = find(id);
  if (session && session->state == SessionState::Connected) refresh_status(id);
}

// Acts only on a connected session of the same generation. After disconnect, or after a failed
// command has already closed the session, the notice is ignored and the closing lines are not
// written twice.
void RconState::apply_closed(std::string error, const std::string& id, std::uint64_t generation) {
  Session* session = find(id);
  if (!session || session->generation != generation || session->state != SessionState::Connected) {
    return;
  }
  Appender lines(*session);
  lines.push(std::move(error), LineKind::Error);
  close_session(*session);
  lines.push("Disconnected", LineKind::Info);
  lines_changed(id, lines.added(), lines.dropped());
}

// Sends one command and returns its task; a refusal returns a task that has already finished. With
// echo, the command and its output appear in the console. Without it, only errors do.
ExecTask RconState::exec(const std::string& id, std::string_view command, bool echo) {
  const std::string trimmed(qlm_core::text::trim(command));
  if (trimmed.empty()) return ExecTask::ready(ExecResult::error("Empty command"));
  Session* session = find(id);
  if (!session) return ExecTask::ready(ExecResult::error(kNotConnected));
  Appender lines(*session);
  // The job sender decides whether commands can go out: it is absent until apply_opened sets it
  // and again after close_session.
  if (!session->jobs) {
    if (echo) {
      lines.push(kNotConnected, LineKind::Error);
      lines_changed(id, lines.added(), lines.dropped());
    }
    return ExecTask::ready(ExecResult::error(kNotConnected));
  }
  if (echo) lines.push(fmt::format("] {}", trimmed), LineKind::Echo);

  auto [reply, receiver] = qlm_core::runtime::make_channel<Reply>();
  // A refused send means nothing takes jobs at the other end any more, so the session is marked
  // disconnected at once. The command does not count as pending.
  if (!session->jobs->send(Job{trimmed, std::move(reply), echo})) {
    session->jobs.reset();
    session->state = SessionState::Disconnected;
    lines.push(kSessionClosed, LineKind::Error);
    lines_changed(id, lines.added(), lines.dropped());
    return ExecTask::ready(ExecResult::error(kSessionClosed));
  }
  // Counted only after a successful send; apply_output takes it back, or close_session resets the
  // whole count.
  ++session->pending;
  lines_changed(id, lines.added(), lines.dropped());

  ExecTask task;
  QPointer<RconState> self(this);
  // Owned by the application, not the state: a released state still yields "Session closed".
  services::spawn_on<std::optional<Reply>>(
      hub_->runtime(), QCoreApplication::instance(), await_reply(std::move(receiver)),
      [self, task, id, command = trimmed, generation = session->generation,
       echo](std::optional<std::optional<Reply>> got) {
        // A missing reply becomes the error "Session closed". apply_output recognizes that text as
        // a dead connection and closes the session if it is still the same one.
        Reply reply = got && *got ? std::move(**got) : Reply(std::string(kSessionClosed));
        if (!self) return task.finish(ExecResult::error(kSessionClosed));
        task.finish(self->apply_output(std::move(reply), id, generation, command, echo));
      });
  return task;
}

// Applies a reply to the session and returns what the task's caller gets. A command sent at
// generation 3 and answered after a disconnect made it 4 yields "Session closed", whatever the
// server replied, and leaves the session untouched.
ExecResult RconState::apply_output(Reply result, const std::string& id, std::uint64_t generation,
                                   const std::string& command, bool echo) {
  Session* session = find(id);
  if (!session || session->generation != generation) return ExecResult::error(kSessionClosed);
  if (session->pending > 0) --session->pending;
  Appender lines(*session);
  if (!result) {
    std::string error = std::move(result).error();
    // A silent command left no line of its own in the console, so its error is prefixed with the
    // command's first word, as in "status: " and the error.
    lines.push(echo ? error : fmt::format("{}: {}", first_word(command), error), LineKind::Error);
    if (names_dead_connection(error)) {
      // close_session leaves the lines and the dropped count alone, so the Appender's counts stay
      // right across it.
      close_session(*session);
      lines.push("Disconnected", LineKind::Info);
    }
    lines_changed(id, lines.added(), lines.dropped());
    return ExecResult::error(std::move(error));
  }
  Output output = std::move(*result);
  if (echo) {
    if (output.lines.empty()) {
      lines.push("(no output)", LineKind::Info);
    } else {
      lines.push_all(output.lines, LineKind::Output);
    }
  }
  // Holds for typed and background status commands alike. The text is parsed here only when the
  // reply brings no parsed status along.
  if (is_status_command(command)) {
    auto parsed =
        output.status
            ? output.status
            : std::make_shared<const status::StatusResult>(status::parse_status(output.text));
    const auto bots = std::count_if(parsed->players.begin(), parsed->players.end(),
                                    [](const auto& p) { return p.bot; });
    const auto now = now_();
    // Keyed by address and not by session id, so the count survives the eviction of its session.
    counts_[session->server.address] = RconCount{now, static_cast<std::uint32_t>(bots)};
    session->status = TimedStatus{std::move(parsed), now};
  }
  lines_changed(id, lines.added(), lines.dropped());
  return ExecResult::reply(std::move(output.text));
}

// Resets the connection's state but keeps the console lines, the password, the remember choice and
// the last status. Moving the generation on makes replies still under way stale, which is why
// pending can go straight to 0. Callers write the console line and notify.
void RconState::close_session(Session& session) {
  ++session.generation;
  session.jobs.reset();
  session.state = SessionState::Disconnected;
  session.status_in_flight = false;
  session.pending = 0;
}

// Also cancels a login in progress: the new generation makes apply_opened drop its result.
void RconState::disconnect(const std::string& id) {
  Session* session = find(id);
  if (!session) return;
  close_session(*session);
  Appender lines(*session);
  lines.push("Disconnected", LineKind::Info);
  lines_changed(id, lines.added(), lines.dropped());
}

void RconState::clear(const std::string& id) {
  Session* session = find(id);
  if (!session) return;
  // Cleared lines count as dropped, which keeps the running total of lines that Appender measures
  // against from going backwards.
  session->dropped += session->lines.size();
  session->lines.clear();
  notify();
}

// At most one background status request is started while the flag is set. The reply is evaluated
// in apply_output; the continuation only clears the flag, and does so after a refused command too,
// since then also queues for finished tasks.
void RconState::refresh_status(const std::string& id) {
  Session* session = find(id);
  if (!session || session->state != SessionState::Connected || session->status_in_flight) return;
  session->status_in_flight = true;
  exec(id, "status", false).then(this, [this, id](const ExecResult&) {
    clear_status_in_flight(id);
  });
}

void RconState::clear_status_in_flight(const std::string& id) {
  if (Session* session = find(id)) session->status_in_flight = false;
}

// Turning it off removes the stored password at once. Turning it on saves only when connected,
// because only then is the password known to work; otherwise apply_opened saves it after the
// login.
void RconState::set_remember(const ServerRef& server, bool remember) {
  Session& session = session_mut(server);
  session.remember = remember;
  if (!remember) {
    start_store_job(session.server, std::nullopt);
  } else if (session.state == SessionState::Connected) {
    start_store_job(session.server, session.password);
  }
  notify();
}

void RconState::set_password(const ServerRef& server, std::string password) {
  // Once a login is under way or done, the session's password is the one that logged in.
  Session& session = session_mut(server);
  if (session.state == SessionState::Disconnected) session.password = std::move(password);
}

std::string RconState::password_of(std::string_view id) const {
  const Session* s = session(id);
  return s ? s->password : std::string();
}

// The limit itself counts as stale: with a freshness of 30 seconds, a count 29 seconds old is
// returned and one exactly 30 seconds old is not.
std::optional<std::uint32_t> RconState::rcon_bots(std::string_view address) const {
  auto it = counts_.find(std::string(address));
  if (it == counts_.end()) return std::nullopt;
  const auto now = now_();
  // A reading earlier than the stored time counts as age zero instead of giving a negative age.
  const auto age = now < it->second.at ? Clock::duration::zero() : now - it->second.at;
  if (age < bots_fresh_) return it->second.bots;
  return std::nullopt;
}

// The account is built from engine and address, so sessions that share both also share one stored
// password and one job queue.
void RconState::start_store_job(const ServerRef& server, std::optional<std::string> password) {
  store_jobs_->start(account_of(server.engine, server.address), std::move(password));
}

}  // namespace state::rcon
