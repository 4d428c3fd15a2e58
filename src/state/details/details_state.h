#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/a2s/types.h"
#include "state/details/demo_details.h"
#include "state/details/tables.h"
#include "state/rcon/server_ref.h"
#include "ui/entity.h"

namespace services {
class Services;
}
namespace state::browser {
class Browser;
}

namespace state::details {

// What the players and rules views switch on.
namespace load {
struct NoServer {
  bool operator==(const NoServer&) const = default;
};
struct Loading {
  bool operator==(const Loading&) const = default;
};
struct Failed {
  std::string text;
  bool operator==(const Failed&) const = default;
};
struct Loaded {
  bool operator==(const Loaded&) const = default;
};
}  // namespace load
using DetailsLoad = std::variant<load::NoServer, load::Loading, load::Failed, load::Loaded>;

// One query's outcome: the answer, or the error text to show.
using DetailsOutcome = std::variant<DetailsAnswer, std::string>;

// The last status players handed over, for whichever server.
struct RconStatus {
  std::string row_id;
  std::vector<RconPlayer> players;
  std::chrono::steady_clock::time_point at;
};

// What the state needs from the program; tests shorten or drive the clocks.
struct DetailsEnv {
  using Clock = std::chrono::steady_clock;
  std::shared_ptr<services::Services> services;  // default: the installed hub
  std::chrono::milliseconds first_delay{150};    // from a restart to the first query
  std::chrono::milliseconds second{1000};        // one settings second of the interval
  // Runs `fire` on the UI thread after `delay`, unless `context` is gone by then.
  std::function<void(std::chrono::milliseconds delay, QObject* context, std::function<void()> fire)>
      wait;
  std::function<Clock::time_point()> now;
};

// The settings the state follows.
struct DetailsSettings {
  std::uint32_t retries = 1;
  std::uint32_t interval_sec = 5;
  std::uint32_t timeout_ms = 4000;
  std::uint32_t bots_fresh_sec = 120;
  bool operator==(const DetailsSettings&) const = default;
};

// The details of the server focused in the active list: its A2S information, players and
// rules, asked for while the Players or Rules tab is shown (first query 150 ms after every
// restart, then an interval after each applied outcome, so queries never overlap), merged
// with fresh RCON status players of the same server. Demo rows never reach the network.
class DetailsState : public ui::Entity {
  Q_OBJECT
 public:
  explicit DetailsState(browser::Browser* browser, DetailsEnv env = {}, QObject* parent = nullptr);
  ~DetailsState() override;

  // Follows the browser's focused row: a new server clears the data and restarts.
  void sync_selection();
  // Drops the running poll and starts what the selection and visibility call for.
  void restart();
  // Written by the bottom panel: true while Players or Rules is shown; restarts on a change.
  void set_visible(bool visible);
  // The Retry button: Loading again, the refresh error cleared, the poll restarted.
  void retry();
  // The RCON status feed's hand-over; re-merges the players when it is the selected server.
  void set_rcon_status(std::string row_id, std::vector<RconPlayer> players);
  void reload_settings();
  // Applies one outcome at once (the poll and the demo generator call it).
  void apply_details(DetailsOutcome outcome);

  // "12 players · 3 bots (A2S)".
  std::string players_summary() const;
  // A status of the selected server younger than the bots freshness exists.
  bool status_fresh() const;

  // Table operations of the views; each notifies.
  void sort_players(std::uint8_t column);
  void sort_rules(std::uint8_t column);
  void select_player(std::size_t position);
  void select_rule(std::size_t position);
  // Notifies only when the query changed.
  bool set_rules_query(std::string_view text);

  const PlayerTable& players() const { return players_; }
  const RuleTable& rules() const { return rules_; }
  const std::vector<A2sPlayer>& a2s_players() const { return a2s_players_; }
  const std::optional<rcon::ServerRef>& selected() const { return selected_; }
  const std::optional<qlm_core::a2s::ServerInfo>& info() const { return info_; }
  const std::optional<RconStatus>& rcon_status() const { return rcon_status_; }
  const std::optional<std::string>& refresh_error() const { return refresh_error_; }
  const DetailsLoad& load() const { return load_; }
  const DetailsSettings& settings() const { return settings_; }
  std::uint64_t generation() const { return generation_; }
  bool visible() const { return visible_; }
  bool rules_unanswered() const { return rules_unanswered_; }
  bool polling() const { return static_cast<bool>(poll_); }
  browser::Browser* browser() const { return browser_; }

 private:
  class Poll;
  void start_poll();
  void run_query(QPointer<Poll> poll);
  void query_done(QPointer<Poll> poll, std::string address, DetailsOutcome outcome);
  void schedule(std::chrono::milliseconds delay, QPointer<Poll> poll);
  void wait_until(DetailsEnv::Clock::time_point due, QPointer<Poll> poll);
  bool fresh(const RconStatus& status) const;
  void merge_players();
  DetailsOutcome demo_outcome() const;

  QPointer<browser::Browser> browser_;
  DetailsEnv env_;
  PlayerTable players_;
  RuleTable rules_;
  std::vector<A2sPlayer> a2s_players_;
  std::optional<rcon::ServerRef> selected_;
  std::optional<qlm_core::a2s::ServerInfo> info_;
  std::optional<RconStatus> rcon_status_;
  DetailsSettings settings_;
  std::unique_ptr<Poll> poll_;
  std::optional<std::string> refresh_error_;
  DetailsLoad load_ = load::NoServer{};
  std::uint64_t generation_ = 0;
  bool visible_ = false;
  bool rules_unanswered_ = false;
  // Addresses whose query still runs on the runtime, even for a dropped poll: a new poll of
  // the same server waits for it, so one server never has two queries in flight.
  std::vector<std::string> running_;
};

}  // namespace state::details
