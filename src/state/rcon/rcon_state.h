#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "state/rcon/exec_task.h"
#include "state/rcon/server_ref.h"
#include "state/rcon/status/status.h"
#include "state/rcon/worker.h"
#include "ui/entity.h"
#include "ui/events.h"

namespace services {
class Services;
}

namespace state::rcon {

class PasswordStore;
class StoreJobs;

using Clock = std::chrono::steady_clock;

enum class LineKind : std::uint8_t { Echo = 0, Output, Error, Info };

// One console line; copies share the text.
struct Line {
  std::shared_ptr<const std::string> text;
  LineKind kind = LineKind::Info;

  static Line make(std::string text, LineKind kind) {
    return {std::make_shared<const std::string>(std::move(text)), kind};
  }
};

enum class SessionState : std::uint8_t { Disconnected = 0, Connecting, Connected };

struct TimedStatus {
  status::SharedStatus result;
  Clock::time_point at;
};

// One server's RCON session. A line's id is `dropped` plus its position in `lines`, stable
// for as long as the session exists.
struct Session {
  ServerRef server;
  std::deque<Line> lines;
  std::uint64_t dropped = 0;
  std::size_t max_lines = 1;
  std::string password;  // typed while disconnected, or the one that last logged in
  std::optional<TimedStatus> status;
  std::uint64_t pending = 0;
  std::optional<qlm_core::runtime::Sender<Job>> jobs;  // exactly while connected
  std::uint64_t generation = 0;
  std::uint64_t last_used = 0;
  bool remember = false;
  bool status_in_flight = false;
  SessionState state = SessionState::Disconnected;
};

// Lines were appended to a session (`dropped` of them fell off the front meanwhile).
struct LinesAdded {
  std::string server;
  std::size_t added = 0;
  std::size_t dropped = 0;
};

// The bot count of one server's last parsed "status" reply.
struct RconCount {
  Clock::time_point at;
  std::uint32_t bots = 0;
};

inline constexpr std::size_t kMaxSessions = 32;

// Appends a line and removes the lines over the session's cap; gives how many it removed.
std::size_t push_line(Session& session, Line line);

// The application's RCON sessions, on the UI thread. Every RCON action goes through it; the
// network work runs on the runtime (worker.h) and its results come back here.
class RconState : public ui::Entity {
  Q_OBJECT
 public:
  // `hub` runs the connect and connection tasks; `store` keeps remembered passwords.
  RconState(std::shared_ptr<services::Services> hub, std::shared_ptr<PasswordStore> store,
            QObject* parent = nullptr);
  ~RconState() override;

  // The application-wide state, created on first use on the given hub (else the installed
  // one) with the store QLM_NO_KEYCHAIN asks for.
  static std::shared_ptr<RconState> global(std::shared_ptr<services::Services> hub = nullptr);
  // Sessions in the Connected state; 0 before the global exists.
  static std::size_t connected_count();

  // The session of the server, created (evicting one past 32) when missing.
  Session& session_mut(const ServerRef& server);
  // The session with this id, if any; never creates one.
  const Session* session(std::string_view id) const;

  void connect(const ServerRef& server, std::string password, bool remember);
  // Sends a command; the task yields the reply or an error text ("Empty command", "Not
  // connected", "Session closed", or the command's own).
  ExecTask exec(const std::string& id, std::string_view command, bool echo);
  void disconnect(const std::string& id);
  void clear(const std::string& id);
  // A "status" without echo, at most one at a time per connected session.
  void refresh_status(const std::string& id);
  void set_remember(const ServerRef& server, bool remember);
  // The RCON tab's password field; kept only while the session is disconnected.
  void set_password(const ServerRef& server, std::string password);
  std::string password_of(std::string_view id) const;
  // A fresh bot count of the address (younger than rconBotsFreshSec), else none.
  std::optional<std::uint32_t> rcon_bots(std::string_view address) const;
  const std::unordered_map<std::string, RconCount>& counts() const { return counts_; }
  std::size_t session_count() const { return sessions_.size(); }

  // Emits LinesAdded (when added > 0) and notifies.
  void lines_changed(const std::string& id, std::size_t added, std::size_t dropped);
  ui::Events<LinesAdded>& events() { return events_; }

  // Result steps, on the UI thread.
  void apply_opened(ConnectResult result, const std::string& id, std::uint64_t generation);
  ExecResult apply_output(Reply result, const std::string& id, std::uint64_t generation,
                          const std::string& command, bool echo);
  void clear_status_in_flight(const std::string& id);
  // The server closed the idle connection: the session closes as on a dead-connection error.
  void apply_closed(std::string error, const std::string& id, std::uint64_t generation);

  // Copies consoleLines, rconBotsFreshSec and rconTimeoutMs from the settings.
  void apply_settings();

  std::size_t console_lines() const { return console_lines_; }
  Clock::duration timeout() const { return timeout_; }
  Clock::duration bots_fresh() const { return bots_fresh_; }
  const std::shared_ptr<StoreJobs>& store_jobs() const { return store_jobs_; }
  // No keychain is available: a remembered password lasts only for this session.
  bool session_only() const { return session_only_; }

  // Tests: a clock, a resolver, and fixed settings.
  void set_clock(std::function<Clock::time_point()> now) { now_ = std::move(now); }
  void set_resolver(Resolver resolve) { resolver_ = std::move(resolve); }
  void set_limits(std::size_t console_lines, Clock::duration timeout, Clock::duration bots_fresh);
  void set_password_limit(Clock::duration limit) { password_limit_ = limit; }

 private:
  Session* find(std::string_view id);
  // Closes a session whose connection is gone or dead.
  void close_session(Session& session);
  void start_store_job(const ServerRef& server, std::optional<std::string> password);

  std::shared_ptr<services::Services> hub_;
  std::shared_ptr<StoreJobs> store_jobs_;
  std::unordered_map<std::string, Session> sessions_;
  std::unordered_map<std::string, RconCount> counts_;
  std::size_t console_lines_ = 5000;
  Clock::duration bots_fresh_ = std::chrono::seconds(120);
  Clock::duration timeout_ = std::chrono::milliseconds(5000);
  Clock::duration password_limit_ = kPasswordLimit;
  std::uint64_t clock_ = 0;
  std::function<Clock::time_point()> now_ = [] { return Clock::now(); };
  Resolver resolver_;
  ui::Events<LinesAdded> events_;
  bool session_only_ = false;
};

}  // namespace state::rcon
