/*
 * Runs two paths that meet only in RconState. The timer and set_visible request a status; its
 * reply comes back later as a change of RconState, whose observer runs forward_status and passes
 * the players to the sink. last_sent_ remembers the server and time of the last status passed on,
 * so other changes that wake the observer send nothing twice.
 */
#include "state/rcon/status_feed.h"

#include "state/servers/server_list_state.h"
#include "state/settings/settings.h"
#include "ui/global.h"

namespace state::rcon {

namespace {

std::chrono::seconds configured_interval() {
  return std::chrono::seconds(settings::current_settings().rconStatusIntervalSec);
}

}  // namespace

StatusFeed::StatusFeed(std::shared_ptr<RconState> rcon, Selected selected, Sink sink, bool visible,
                       QObject* parent)
    : ui::Entity(parent),
      rcon_(std::move(rcon)),
      selected_(std::move(selected)),
      sink_(std::move(sink)),
      visible_(visible) {
  ui::observe(rcon_.get(), this, [this] { forward_status(); });
  if (ui::Global<settings::SettingsGlobal>::has()) {
    ui::observe(&ui::Global<settings::SettingsGlobal>::get(), this, [this] { sync_interval(); });
  }
  interval_ = configured_interval();
  connect(&timer_, &QTimer::timeout, this, &StatusFeed::tick);
  restart_timer();
  // A status that was stored before this object existed is passed on at once.
  forward_status();
}

void StatusFeed::watch(ui::Entity* source) {
  ui::observe(source, this, [this] { forward_status(); });
}

void StatusFeed::set_second(std::chrono::milliseconds second) {
  second_ = second;
  restart_timer();
}

void StatusFeed::restart_timer() {
  // With the defaults this is 1000 ms times 15; starting a running timer begins its wait anew.
  timer_.start(second_ * interval_.count());
}

void StatusFeed::tick() {
  if (!visible_) return;
  if (auto id = selected_()) rcon_->refresh_status(*id);
}

void StatusFeed::set_visible(bool visible) {
  if (visible && !visible_) {
    if (auto id = selected_()) rcon_->refresh_status(*id);
  }
  visible_ = visible;
}

void StatusFeed::sync_interval() {
  const auto interval = configured_interval();
  if (interval == interval_) return;
  interval_ = interval;
  restart_timer();
}

void StatusFeed::forward_status() {
  const auto id = selected_();
  if (!id) return;
  const Session* session = rcon_->session(*id);
  if (!session || !session->status) return;
  if (last_sent_ && last_sent_->first == *id && last_sent_->second == session->status->at) return;
  // Recorded before the sink runs, so a sink that leads back here does not send the same status
  // again.
  last_sent_ = std::make_pair(*id, session->status->at);
  // The status is shared and never changed: keep it alive across the sink's work.
  const auto status = session->status->result;
  if (sink_) sink_(*id, status->players);
}

}  // namespace state::rcon
