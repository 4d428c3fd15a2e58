#pragma once

#include <map>
#include <string>

#include "services/query/querier.h"
#include "state/servers/server_list_state.h"

// Answers each server at once as a Counter-Strike 2 server with the name, map and players
// given for its address (a plain stand-in for any other), so the window's pictures show
// whole rows and a whole info pane; nothing reaches a socket.
class ShotsQuerier : public services::query::Querier {
 public:
  struct Shown {
    std::string name;
    std::string map;
    std::uint8_t players = 0;
  };
  explicit ShotsQuerier(std::map<std::string, Shown> servers) : servers_(std::move(servers)) {}
  // Puts a stand-in that shows every server as the default row in for the window's querier.
  static void answer_all(state::servers::Env& env) {
    env.querier = [](const persist::settings::Settings&) {
      return std::make_shared<ShotsQuerier>(std::map<std::string, Shown>{});
    };
  }

  asio::awaitable<services::query::QueryResult> query(std::string address,
                                                      qlm_core::a2s::Engine) override {
    qlm_core::a2s::ServerInfo info;
    const auto it = servers_.find(address);
    const Shown shown = it != servers_.end() ? it->second : Shown{"Harbour Public", "de_dust2", 12};
    info.name = shown.name;
    info.map = shown.map;
    info.players = shown.players;
    info.max_players = 24;
    info.game = "Counter-Strike 2";
    info.folder = "csgo";
    info.version = "1.40.82";
    info.environment = "linux";
    info.app_id = 730;
    co_return qlm_core::a2s::InfoAnswer{info, 24.0};
  }

 private:
  std::map<std::string, Shown> servers_;
};
