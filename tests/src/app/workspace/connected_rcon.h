#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/runtime/channel.h"
#include "fakes/rcon_status.h"
#include "state/rcon/rcon_state.h"
#include "state/rcon/text.h"

// A Source server's RCON session marked connected, with a "status" reply listing `rows`
// applied as the server printed it. Its jobs are held here and never run; the session is
// disconnected when this goes.
class ConnectedRcon {
 public:
  ConnectedRcon(const std::string& address, const std::vector<fakes::StatusRow>& rows)
      : rcon_(state::rcon::RconState::global()),
        server_{"source:" + address, address, qlm_core::a2s::Engine::Source, false},
        jobs_(qlm_core::runtime::make_channel<state::rcon::Job>()) {
    auto& session = rcon_->session_mut(server_);
    session.state = state::rcon::SessionState::Connected;
    session.jobs = jobs_.first;
    const std::string reply = fakes::status_reply(fakes::StatusForm::Source, rows);
    rcon_->apply_output(state::rcon::Output{reply, state::rcon::split_output(reply), nullptr},
                        server_.id, session.generation, "status", true);
  }
  ~ConnectedRcon() { rcon_->disconnect(server_.id); }
  ConnectedRcon(const ConnectedRcon&) = delete;
  ConnectedRcon& operator=(const ConnectedRcon&) = delete;

 private:
  std::shared_ptr<state::rcon::RconState> rcon_;
  state::rcon::ServerRef server_;
  std::pair<qlm_core::runtime::Sender<state::rcon::Job>,
            qlm_core::runtime::Receiver<state::rcon::Job>>
      jobs_;
};
