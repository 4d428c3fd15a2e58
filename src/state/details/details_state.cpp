/*
 * Keeps the players and rules of the selected server up to date. Selection, visibility, retry and
 * poll settings lead to restart, which replaces the current poll; a poll then cycles through
 * schedule, wait_until, run_query and query_done, and its outcome lands in apply_details. Demo
 * rows skip that cycle and apply a generated outcome directly. A Poll object is the identity of
 * one run, held elsewhere through QPointer, so late timers and answers can tell that their run is
 * over. The list of running addresses outlives the polls.
 */
#include "state/details/details_state.h"

#include <QTimer>
#include <algorithm>

#include "core/a2s/query.h"
#include "services/services.h"
#include "services/spawn.h"
#include "state/browser/browser.h"
#include "state/settings/settings.h"
#include "ui/global.h"

namespace state::details {

namespace {

DetailsSettings read_settings() {
  const auto current = settings::current_settings();
  return DetailsSettings{current.queryRetries, current.detailsIntervalSec, current.detailsTimeoutMs,
                         current.rconBotsFreshSec};
}

const char* plural(std::size_t n, const char* one, const char* many) {
  return n == 1 ? one : many;
}

}  // namespace

// One run of the poll: the values it was started with. Dropping it cancels its timers and
// makes the answer of its running query land nowhere.
class DetailsState::Poll : public QObject {
 public:
  std::string address;
  qlm_core::a2s::Engine engine = qlm_core::a2s::Engine::Source;
  std::chrono::milliseconds timeout{0};
  std::size_t retries = 0;
  std::chrono::milliseconds interval{0};
  std::uint64_t generation = 0;
  bool waiting = false;  // for an older query of the same server to end
};

DetailsState::DetailsState(browser::Browser* browser, DetailsEnv env, QObject* parent)
    : ui::Entity(parent), browser_(browser), env_(std::move(env)) {
  // Services may still be null after this; run_query then reports an error instead of querying.
  if (!env_.services && services::ServicesGlobal::has()) {
    env_.services = services::ServicesGlobal::handle();
  }
  if (!env_.wait) {
    env_.wait = [](std::chrono::milliseconds delay, QObject* context, std::function<void()> fire) {
      // A coarse timer may fire a few percent early; the interval is a minimum.
      QTimer::singleShot(delay, Qt::PreciseTimer, context, std::move(fire));
    };
  }
  if (!env_.now) env_.now = [] { return DetailsEnv::Clock::now(); };
  if (browser_) ui::observe(browser_.data(), this, [this] { sync_selection(); });
  if (ui::Global<settings::SettingsGlobal>::has()) {
    ui::observe(&ui::Global<settings::SettingsGlobal>::get(), this, [this] { reload_settings(); });
  }
  // The settings must be in place before a poll can copy them. The state starts hidden, so this
  // first sync sets the selection but starts no poll.
  settings_ = read_settings();
  sync_selection();
}

DetailsState::~DetailsState() = default;

void DetailsState::sync_selection() {
  std::optional<rcon::ServerRef> candidate;
  if (browser_) candidate = rcon::ServerRef::selected(*browser_);
  if (!candidate && !selected_) return;
  // Only the id counts, so browser notifications that leave the same row selected keep the data
  // and the running poll.
  if (candidate && selected_ && candidate->id == selected_->id) return;
  selected_ = std::move(candidate);
  // Marks answers to queries of the previous selection as outdated. The RCON status is not
  // cleared: it carries its own row id, which status_fresh compares with the selection.
  ++generation_;
  info_.reset();
  refresh_error_.reset();
  a2s_players_.clear();
  players_.clear();
  rules_.clear();
  // A hidden state shows Loading too, although no query starts until it becomes visible.
  load_ = selected_ ? DetailsLoad(load::Loading{}) : DetailsLoad(load::NoServer{});
  rules_unanswered_ = false;
  restart();
  notify();
}

void DetailsState::restart() {
  // Comes before the checks, so hiding the tabs or losing the selection stops polling. For a demo
  // row no poll exists afterwards.
  poll_.reset();
  if (!selected_ || !visible_) return;
  if (selected_->demo) {
    apply_details(demo_outcome());
    return;
  }
  start_poll();
}

void DetailsState::set_visible(bool visible) {
  if (visible == visible_) return;
  // Hiding drops only the poll; the tables, the load state and the information stay for the next
  // time the tab is shown.
  visible_ = visible;
  restart();
}

void DetailsState::retry() {
  // Leaving Loaded also decides where the next error goes: apply_details then stores it as Failed,
  // not as a refresh error. The old table rows stay until an answer arrives.
  load_ = load::Loading{};
  refresh_error_.reset();
  restart();
  notify();
}

// A row that is gone or has no information yet gives the text "timeout", so it takes the same path
// as a failed query.
DetailsOutcome DetailsState::demo_outcome() const {
  if (!browser_ || !selected_) return std::string("timeout");
  const auto& list = browser_->active_list().list();
  const auto at = list.position_of(selected_->id);
  const qlm_core::a2s::ServerInfo* info = at ? list.live()[*at].info() : nullptr;
  if (!info) return std::string("timeout");
  return demo_details(*info, demo_port(selected_->address));
}

void DetailsState::start_poll() {
  // The poll works on copies, so changed settings reach it only through a restart. With the
  // default clock, an interval of 5 becomes 5 × 1000 ms.
  poll_ = std::make_unique<Poll>();
  poll_->address = selected_->address;
  poll_->engine = selected_->engine;
  poll_->timeout = std::chrono::milliseconds(settings_.timeout_ms);
  poll_->retries = settings_.retries;
  poll_->interval = settings_.interval_sec * env_.second;
  poll_->generation = generation_;
  schedule(env_.first_delay, poll_.get());
}

void DetailsState::schedule(std::chrono::milliseconds delay, QPointer<Poll> poll) {
  if (!poll) return;
  // Fixes the due time once; repeated waits then aim at the same moment instead of adding the full
  // delay again.
  wait_until(env_.now() + delay, poll);
}

void DetailsState::wait_until(DetailsEnv::Clock::time_point due, QPointer<Poll> poll) {
  // Rounding up matters: with 0.4 ms left, truncation would wait 0 ms and loop until the time is
  // reached. A due time already past waits 0.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - env_.now());
  env_.wait(std::max(left, std::chrono::milliseconds(0)), poll.data(), [this, poll, due] {
    // The poll dies with the state, so a live poll means a live state.
    if (!poll) return;
    // A timer that fired early waits out the rest: the delay is a minimum.
    if (env_.now() < due) {
      wait_until(due, poll);
      return;
    }
    run_query(poll);
  });
}

void DetailsState::run_query(QPointer<Poll> poll) {
  if (!poll) return;
  // An earlier, dropped poll may still have a query running for this address. This poll only marks
  // itself as waiting, and query_done starts it when that query ends.
  if (std::find(running_.begin(), running_.end(), poll->address) != running_.end()) {
    poll->waiting = true;
    return;
  }
  poll->waiting = false;
  const std::string address = poll->address;
  running_.push_back(address);
  // The error is queued rather than delivered directly, so query_done runs after this call has
  // returned, as it would for a real query.
  if (!env_.services) {
    QMetaObject::invokeMethod(
        this,
        [this, poll, address] {
          query_done(poll, address, std::string("query stopped: no async runtime"));
        },
        Qt::QueuedConnection);
    return;
  }
  // The address is captured by value because the poll may be gone when the result arrives, while
  // its entry in running_ must still be removed.
  services::spawn_on<qlm_core::Result<qlm_core::a2s::Details>>(
      env_.services->runtime(), this,
      qlm_core::a2s::query_details(address, poll->engine, poll->timeout, poll->retries),
      [this, poll, address](std::optional<qlm_core::Result<qlm_core::a2s::Details>> result) {
        DetailsOutcome outcome;
        if (!result) {
          outcome = std::string("query stopped: the task ended without a result");
        } else if (!result->ok()) {
          outcome = result->error().text();
        } else {
          outcome = std::move(*result).value();
        }
        query_done(poll, address, std::move(outcome));
      });
}

void DetailsState::query_done(QPointer<Poll> poll, std::string address, DetailsOutcome outcome) {
  // Done before any check of the poll: if an outdated answer left its address here, a later poll
  // of that server would wait forever.
  if (auto at = std::find(running_.begin(), running_.end(), address); at != running_.end()) {
    running_.erase(at);
  }
  if (poll && poll.data() == poll_.get() && poll->generation == generation_) {
    // This notifies observers, and one of them may restart and replace the poll, hence the second
    // check before scheduling.
    apply_details(std::move(outcome));
    // The interval counts from the applied outcome.
    if (poll && poll.data() == poll_.get()) schedule(poll->interval, poll);
  }
  // Wakes a poll held back by run_query. Example: select A, then B, then A again while the first
  // query of A is still running; its answer is discarded, and the new poll of A queries now.
  if (poll_ && poll_->waiting && poll_->address == address &&
      std::find(running_.begin(), running_.end(), address) == running_.end()) {
    run_query(poll_.get());
  }
}

void DetailsState::apply_details(DetailsOutcome outcome) {
  if (auto* error = std::get_if<std::string>(&outcome)) {
    // Once data is loaded, an error leaves it on display and is kept beside it. Without loaded
    // data the error becomes the load state itself.
    if (std::holds_alternative<load::Loaded>(load_)) {
      refresh_error_ = std::move(*error);
    } else {
      load_ = load::Failed{std::move(*error)};
    }
    notify();
    return;
  }
  auto& answer = std::get<DetailsAnswer>(outcome);
  refresh_error_.reset();
  load_ = load::Loaded{};
  // Kept unmerged so that a new RCON status can rebuild the rows without another query.
  a2s_players_ = std::move(answer.players);
  merge_players();
  // An answer can succeed without rules; the flag tells this apart from a server that answered
  // with an empty list.
  rules_unanswered_ = !answer.rules;
  if (answer.rules) {
    std::vector<RuleRow> rows;
    rows.reserve(answer.rules->size());
    for (auto& [name, value] : *answer.rules) rows.push_back(make_rule_row(name, value));
    rules_.set_rows(std::move(rows));
  } else {
    rules_.clear();
  }
  info_ = std::move(answer.info);
  notify();
}

bool DetailsState::fresh(const RconStatus& status) const {
  const auto now = env_.now();
  // A status stamped later than now counts as age zero. The comparison is strict: with a limit of
  // 120, an age of exactly 120 s is no longer fresh.
  const auto age = now < status.at ? DetailsEnv::Clock::duration::zero() : now - status.at;
  return age < std::chrono::seconds(settings_.bots_fresh_sec);
}

bool DetailsState::status_fresh() const {
  return rcon_status_ && selected_ && rcon_status_->row_id == selected_->id && fresh(*rcon_status_);
}

// Freshness is judged at the moment of merging, and the rows keep that result until the next
// merge.
void DetailsState::merge_players() {
  if (status_fresh()) {
    players_.set(a2s_players_, rcon_status_->players);
  } else {
    players_.set(a2s_players_, {});
  }
}

void DetailsState::set_rcon_status(std::string row_id, std::vector<RconPlayer> players) {
  // Stored even when it belongs to another server; it is used if that server is selected while the
  // status is still fresh.
  rcon_status_ = RconStatus{std::move(row_id), std::move(players), env_.now()};
  if (!selected_ || selected_->id != rcon_status_->row_id) return;
  merge_players();
  notify();
}

std::string DetailsState::players_summary() const {
  const std::size_t n = players_.rows().size();
  std::string text = std::to_string(n) + " " + plural(n, "player", "players");
  std::optional<std::pair<std::size_t, const char*>> bots;
  if (status_fresh()) {
    const auto b =
        std::size_t(std::count_if(rcon_status_->players.begin(), rcon_status_->players.end(),
                                  [](const RconPlayer& p) { return p.bot; }));
    // A fresh RCON count takes precedence and is shown even when it is 0, while an A2S count
    // appears only above 0.
    bots.emplace(b, "RCON status");
  } else if (info_ && info_->bots > 0) {
    bots.emplace(info_->bots, "A2S");
  }
  if (bots) {
    text += " · " + std::to_string(bots->first) + " " + plural(bots->first, "bot", "bots") + " (" +
            bots->second + ")";
  }
  return text;
}

void DetailsState::reload_settings() {
  const DetailsSettings next = read_settings();
  if (next == settings_) return;
  // The bots freshness is left out: it is read at each check, so changing it needs no new poll.
  const bool poll_changed = next.retries != settings_.retries ||
                            next.interval_sec != settings_.interval_sec ||
                            next.timeout_ms != settings_.timeout_ms;
  settings_ = next;
  if (poll_changed) restart();
  notify();
}

void DetailsState::sort_players(std::uint8_t column) {
  players_.sort_by(column);
  notify();
}

void DetailsState::sort_rules(std::uint8_t column) {
  rules_.sort_by(column);
  notify();
}

void DetailsState::select_player(std::size_t position) {
  players_.select(position);
  notify();
}

void DetailsState::select_rule(std::size_t position) {
  rules_.select(position);
  notify();
}

bool DetailsState::set_rules_query(std::string_view text) {
  if (!rules_.set_query(text)) return false;
  notify();
  return true;
}

}  // namespace state::details
