/*
 * Runs many simulated game servers on loopback inside one process. Each server gets a made-up but
 * consistent configuration derived from a seed and its index, so a run can be repeated. All
 * servers share one I/O context driven by a small pool of threads, which start after the servers
 * are created. Destruction drops the servers, lets the context run out of work and then joins the
 * threads.
 */
#include "fakes/a2s_farm.h"

#include <pthread.h>

#include <algorithm>
#include <random>

namespace fakes {

namespace {

struct Game {
  qlm_core::a2s::Engine engine;
  const char* folder;
  const char* description;
  std::uint16_t app_id;
  const char* version;
  std::uint8_t max_players;
  std::vector<const char*> maps;
};

const std::vector<Game>& games() {
  using qlm_core::a2s::Engine;
  // Built on the first call and kept for the life of the program, so references to its entries
  // stay valid.
  static const std::vector<Game> list = {
      {Engine::GoldSrc,
       "cstrike",
       "Counter-Strike",
       10,
       "1.1.2.7/Stdio",
       32,
       {"de_dust2", "de_inferno", "cs_assault", "de_nuke", "cs_italy", "de_train"}},
      {Engine::Source,
       "cstrike",
       "Counter-Strike: Source",
       240,
       "8705417",
       24,
       {"de_dust2", "cs_office", "de_aztec", "cs_militia", "de_cbble"}},
      {Engine::Source,
       "tf",
       "Team Fortress",
       440,
       "8835751",
       24,
       {"ctf_2fort", "pl_badwater", "cp_dustbowl", "koth_harvest_final", "pl_upward"}},
      {Engine::Source,
       "hl2mp",
       "Half-Life 2 Deathmatch",
       320,
       "8656226",
       16,
       {"dm_lockdown", "dm_overwatch", "dm_runoff", "dm_steamlab"}},
      {Engine::Source,
       "left4dead2",
       "Left 4 Dead 2",
       550,
       "2.2.3.6",
       8,
       {"c2m1_highway", "c5m1_waterfront", "c8m1_apartment"}},
      {Engine::GoldSrc,
       "valve",
       "Half-Life",
       70,
       "1.1.2.2/Stdio",
       16,
       {"crossfire", "stalkyard", "boot_camp", "datacore"}},
      {Engine::GoldSrc, "dod", "Day of Defeat", 30, "1.3", 32, {"dod_anzio", "dod_avalanche"}},
  };
  return list;
}

const char* const kCommunities[] = {"Pinewood",    "Night Owls",   "Old School", "Frag Valley",
                                    "Lazy Sunday", "Nordic Arena", "Bunker 13",  "Riverside"};
const char* const kModes[] = {"Public", "24/7 Dust2", "Deathmatch", "Competitive",
                              "Casual", "FastDL",     "Retro",      "Vanilla"};
const char* const kPlayerNames[] = {"Kestrel",  "mossy",   "Dr. Freeman", "xXsniperXx", "Bolt",
                                    "quietfox", "Gandalf", "Player",      "tofu",       "Rook"};

}  // namespace

A2sServerConfig farm_server_config(std::size_t index, std::uint32_t seed) {
  // The same seed and index give the same generator state: seed 2 and index 3 start it at 15841.
  // The multiplier keeps neighbouring seeds from sharing states as long as indexes stay below
  // 7919.
  std::mt19937 rng(seed * 7919u + static_cast<std::uint32_t>(index));
  // Gives 0 to n - 1, so n must not be 0. Each call advances the generator, and adding, removing
  // or reordering calls changes the values drawn after that point.
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  const Game& game = games()[pick(games().size())];
  A2sServerConfig cfg;
  cfg.engine = game.engine;
  auto& info = cfg.info;
  info.name = std::string(kCommunities[pick(std::size(kCommunities))]) + " | " +
              kModes[pick(std::size(kModes))] + " #" + std::to_string(index + 1);
  info.map = game.maps[pick(game.maps.size())];
  info.folder = game.folder;
  info.game = game.description;
  info.app_id = game.app_id;
  info.version = game.version;
  info.max_players = game.max_players;
  // The extra one makes a full server possible: with 24 slots the result runs from 0 to 24.
  info.players = static_cast<std::uint8_t>(pick(game.max_players + 1u));
  // Bots never outnumber players and stop at four. Two players give 0 to 2 bots; an empty server
  // skips the draw.
  info.bots = static_cast<std::uint8_t>(
      info.players > 0 ? pick(std::min<unsigned>(info.players, 4) + 1) : 0);
  info.environment = pick(3) == 0 ? 'w' : 'l';
  info.visibility = pick(10) == 0 ? 1 : 0;
  info.vac = pick(4) == 0 ? 0 : 1;
  // One row for each player, so the list agrees with the count in the info. The row number at the
  // end keeps names distinct when the same base name is drawn twice.
  for (unsigned i = 0; i < info.players; ++i) {
    a2s_wire::PlayerRow row;
    row.name = std::string(kPlayerNames[pick(std::size(kPlayerNames))]) + std::to_string(i);
    row.score = static_cast<std::int32_t>(pick(60));
    row.duration = static_cast<float>(pick(7200)) + 0.5f;
    cfg.players.push_back(std::move(row));
  }
  // The password rule follows the visibility drawn above so that both replies agree. The time
  // limit is 20, 25, 30 or 35.
  cfg.rules = {{"mp_friendlyfire", "0"},
               {"mp_timelimit", std::to_string(20 + pick(4) * 5)},
               {"sv_gravity", "800"},
               {"sv_password", info.visibility ? "1" : "0"}};
  return cfg;
}

// The guard keeps the context running while no work is pending; without it the threads could
// return early.
A2sFarm::A2sFarm(A2sFarmOptions options) : guard_(asio::make_work_guard(io_)) {
  for (std::size_t i = 0; i < options.servers; ++i) {
    auto cfg = farm_server_config(i, options.seed);
    cfg.delay = options.latency;
    cfg.challenge = options.challenge;
    const std::string host = options.distinct_hosts ? "127.1." + std::to_string(i / 254) + "." +
                                                          std::to_string(i % 254 + 1)
                                                    : "127.0.0.1";
    auto server = std::make_unique<A2sServer>(io_, std::move(cfg), host);
    // A server that isn't ok is left out, so the farm may hold fewer than requested. Addresses and
    // servers are appended together and keep matching positions.
    if (!server->ok()) continue;
    addresses_.push_back(server->address());
    servers_.push_back(std::move(server));
  }
  // At least one thread runs even when zero or a negative count is asked for. The realtime flag is
  // copied into the thread because the options are gone once the constructor returns.
  for (int t = 0; t < std::max(1, options.threads); ++t)
    threads_.emplace_back([this, realtime = options.realtime] {
      pthread_setname_np(pthread_self(), "a2s-farm");
      if (realtime) {
        // Refused without the right to it; the farm then runs as any thread.
        sched_param param{};
        param.sched_priority = 1;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
      }
      io_.run();
    });
}

A2sFarm::~A2sFarm() {
  servers_.clear();
  // Must come before the joins: while the guard holds, the threads stay in the run loop and
  // joining them would wait forever.
  guard_.reset();
  for (auto& t : threads_) t.join();
}

// The highest peak of a single server, not a total: peaks of 3 and 5 give 5. Without servers it is
// 0.
std::size_t A2sFarm::max_in_flight() const {
  std::size_t peak = 0;
  for (const auto& s : servers_) peak = std::max(peak, s->max_in_flight());
  return peak;
}

}  // namespace fakes
