/*
 * Runs a query from address to result: it resolves the name, builds the time-out settings, awaits
 * the client's exchange and turns the answer or error into the core's types. Both query coroutines
 * take this path and stop at the first failing step. Client errors go through map_error and
 * information replies through convert_info. query_info skips players and rules and adds the ping,
 * while query_details tries both and still succeeds without them.
 */
#include "core/a2s/query.h"

#include <cmath>
#include <string_view>

#include "core/resolve.h"

namespace qlm_core::a2s {

namespace {

struct FolderApp {
  std::string_view folder;
  std::uint32_t app_id;
};

// Compared exactly, letter case included, and consulted only when a reply leaves the app id at 0.
constexpr FolderApp kFolderApps[] = {
    {"cstrike", 10},  {"tfc", 20},   {"dod", 30},   {"dmc", 40},     {"gearbox", 50},
    {"ricochet", 60}, {"valve", 70}, {"czero", 80}, {"czeror", 100}, {"bshift", 130},
};

// Returns string literals, which last for the whole program, so ServerInfo can keep the bare
// pointer.
const char* environment_text(Environment e) {
  switch (e) {
    case Environment::Linux:
      return "linux";
    case Environment::Windows:
      return "windows";
    case Environment::Mac:
      return "mac";
    case Environment::Other:
      break;
  }
  return "unknown";
}

}  // namespace

Result<TimeoutSettings> timeout_settings(std::chrono::nanoseconds timeout, std::size_t retries) {
  auto settings = TimeoutSettings::make(timeout, timeout, std::nullopt, retries);
  if (!settings) return Error::invalid_input(std::move(settings).error().text);
  return *settings;
}

ServerInfo convert_info(InfoReply info) {
  ServerInfo out;
  out.name = std::move(info.name);
  out.map = std::move(info.map);
  out.game = std::move(info.game);
  out.folder = std::move(info.folder);
  out.version = std::move(info.version);
  out.environment = environment_text(info.environment);
  out.app_id = info.app_id;
  // Reads out.folder because info.folder has already been moved from. A GoldSrc reply with the
  // folder "cstrike" gets 10; a folder not in the table leaves 0.
  if (out.app_id == 0) {
    for (const auto& entry : kFolderApps) {
      if (entry.folder == out.folder) {
        out.app_id = entry.app_id;
        break;
      }
    }
  }
  // Only the value 1 counts as set; other nonzero bytes give false, here and for VAC.
  out.password = info.visibility == 1;
  out.vac = info.vac == 1;
  out.players = info.players;
  out.max_players = info.max_players;
  out.bots = info.bots;
  return out;
}

Error map_error(ClientError error) {
  switch (error.kind) {
    case ErrorKind::PacketSend:
    case ErrorKind::PacketReceive:
      return Error::no_response();
    case ErrorKind::SocketConnect:
    case ErrorKind::SocketBind:
      // Users read the reason; the client's kind word means nothing to them.
      return Error::network(std::move(error.detail));
    default:
      return Error::protocol(std::string(kind_name(error.kind)));
  }
}

Duration duration_from_seconds(double seconds) {
  constexpr long double kLimit = 18446744073709551616.0L;  // 2^64
  // The range is checked before the cast below, since converting an out-of-range floating value to
  // an integer is undefined. NaN compares false with everything, so it needs the isfinite test.
  if (!std::isfinite(seconds) || seconds < 0 || static_cast<long double>(seconds) >= kLimit) {
    return {};
  }
  const long double value = seconds;
  const long double whole = std::floor(value);
  long double nanos = std::round((value - whole) * 1e9L);
  std::uint64_t secs = static_cast<std::uint64_t>(whole);
  // Rounding can fill up a whole second: 1.9999999999 splits into 1 and 999999999.9 ns, which
  // rounds to 1000000000 and is carried to give 2 s and 0 ns. A plain 1.5 gives 1 s and 500000000
  // ns.
  if (nanos >= 1e9L) {
    if (secs == UINT64_MAX) return {};
    ++secs;
    nanos = 0;
  }
  return Duration{secs, static_cast<std::uint32_t>(nanos)};
}

double ping_ms(const ExchangeStamps& stamps) {
  const auto elapsed = stamps.arrived - stamps.sent;
  return elapsed.count() < 0 ? 0.0 : std::chrono::duration<double, std::milli>(elapsed).count();
}

asio::awaitable<Result<InfoAnswer>> query_info(std::string address, Engine engine,
                                               std::chrono::nanoseconds timeout,
                                               std::size_t retries) {
  // Lives in this coroutine's frame, so the reference handed to the inner query stays valid until
  // it has finished.
  SocketReuse own;
  co_return co_await query_info(std::move(address), engine, timeout, retries, own);
}

// The socket holder is used by reference across suspensions, so the caller must keep it alive
// until the coroutine completes.
asio::awaitable<Result<InfoAnswer>> query_info(std::string address, Engine engine,
                                               std::chrono::nanoseconds timeout,
                                               std::size_t retries, SocketReuse& reuse) {
  auto resolved = co_await resolve(std::move(address));
  if (!resolved) co_return std::move(resolved).error();
  auto settings = timeout_settings(timeout, retries);
  if (!settings) co_return std::move(settings).error();
  auto op = query(*resolved, engine, Gather::Skip, Gather::Skip, *settings, reuse);
  auto answer = co_await std::move(op);
  if (!answer) co_return map_error(std::move(answer).error());
  InfoAnswer out;
  out.info = convert_info(std::move(answer->info));
  out.ping_ms = ping_ms(answer->info_stamps);
  co_return out;
}

asio::awaitable<Result<Details>> query_details(std::string address, Engine engine,
                                               std::chrono::nanoseconds timeout,
                                               std::size_t retries) {
  auto resolved = co_await resolve(std::move(address));
  if (!resolved) co_return std::move(resolved).error();
  auto settings = timeout_settings(timeout, retries);
  if (!settings) co_return std::move(settings).error();
  auto op = query(*resolved, engine, Gather::Try, Gather::Try, *settings);
  auto answer = co_await std::move(op);
  if (!answer) co_return map_error(std::move(answer).error());
  Details out;
  out.info = convert_info(std::move(answer->info));
  // Tells an empty server, which answers with no players, from one that didn't answer the player
  // query.
  out.players_answered = answer->players.has_value();
  if (answer->players) {
    out.players.reserve(answer->players->size());
    for (auto& p : *answer->players) {
      Player player;
      player.name = std::move(p.name);
      player.score = p.score;
      // The time comes from the server unchecked; values that can't be a duration become zero
      // instead of failing the query.
      player.duration = duration_from_seconds(p.duration);
      out.players.push_back(std::move(player));
    }
  }
  // Without an answer the rules stay nullopt, which differs from an answer holding no rules.
  if (answer->rules) {
    std::map<std::string, std::string> rules;
    // When a name is repeated the last value wins: a=1 followed by a=2 leaves a=2.
    for (auto& [name, value] : *answer->rules)
      rules.insert_or_assign(std::move(name), std::move(value));
    out.rules = std::move(rules);
  }
  co_return out;
}

}  // namespace qlm_core::a2s
