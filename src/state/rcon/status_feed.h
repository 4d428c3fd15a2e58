#pragma once

#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "state/rcon/rcon_state.h"
#include "state/rcon/status/status.h"
#include "ui/entity.h"

namespace state::rcon {

// Keeps the selected server's "status" fresh while the Players tab is shown (once when the
// tab appears, then every rconStatusIntervalSec), and hands each newly parsed status of the
// selected server to the details once, whichever command produced it. It sends nothing
// itself: RconState::refresh_status does, only for a connected session.
class StatusFeed : public ui::Entity {
  Q_OBJECT
 public:
  // The selected server's id (the row id), if any.
  using Selected = std::function<std::optional<std::string>()>;
  // Receives the players of a new status of the selected server.
  using Sink =
      std::function<void(const std::string& server_id, const std::vector<status::StatusPlayer>&)>;

  StatusFeed(std::shared_ptr<RconState> rcon, Selected selected, Sink sink, bool visible,
             QObject* parent = nullptr);

  // The bottom panel's tab changed; true while the Players tab is shown.
  void set_visible(bool visible);
  void restart_timer();
  void forward_status();
  void tick();
  // Reads rconStatusIntervalSec; a changed interval restarts the wait from now.
  void sync_interval();
  // Forwards again whenever this entity changes (the selection's owner).
  void watch(ui::Entity* source);

  bool visible() const { return visible_; }
  std::chrono::seconds interval() const { return interval_; }
  const std::optional<std::pair<std::string, Clock::time_point>>& last_sent() const {
    return last_sent_;
  }
  // Tests: the length of one settings second on the timer.
  void set_second(std::chrono::milliseconds second);

 private:
  std::shared_ptr<RconState> rcon_;
  Selected selected_;
  Sink sink_;
  bool visible_;
  std::chrono::seconds interval_{15};
  std::chrono::milliseconds second_{1000};
  std::optional<std::pair<std::string, Clock::time_point>> last_sent_;
  QTimer timer_;
};

}  // namespace state::rcon
