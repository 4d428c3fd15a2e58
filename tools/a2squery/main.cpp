// Queries one server and prints the answer as JSON, or the error text on standard error.
//   a2squery HOST:PORT [--engine source|goldsrc] [--details] [--timeout MS] [--retries N]
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/a2s/query.h"
#include "core/json/strict.h"
#include "core/runtime/runtime.h"

namespace {

using qlm_core::json::Value;

void usage() {
  std::fprintf(stderr,
               "usage: a2squery HOST:PORT [--engine source|goldsrc] [--details] [--timeout MS] "
               "[--retries N]\n");
}

Value info_json(const qlm_core::a2s::ServerInfo& info) {
  Value v = Value::object();
  v["name"] = info.name;
  v["map"] = info.map;
  v["game"] = info.game;
  v["folder"] = info.folder;
  v["version"] = info.version;
  v["environment"] = info.environment;
  v["app_id"] = info.app_id;
  v["password"] = info.password;
  v["vac"] = info.vac;
  v["players"] = info.players;
  v["max_players"] = info.max_players;
  v["bots"] = info.bots;
  return v;
}

// Succeeds when strtoul consumed at least one character and stopped at the end of the text: "30"
// passes, while "" and "30x" fail. The output is written even on failure, so callers must check
// the result first.
bool number(const char* text, unsigned long& out) {
  char* end = nullptr;
  out = std::strtoul(text, &end, 10);
  return end && end != text && *end == '\0';
}

}  // namespace

// Exit status is 0 after printing the JSON, 1 when the query fails and 2 for bad arguments, so
// standard output holds nothing but a complete answer.
int main(int argc, char** argv) {
  std::string address;
  auto engine = qlm_core::a2s::Engine::Source;
  bool details = false;
  unsigned long timeout_ms = 3000;
  unsigned long retries = 1;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // An option given last, without its value, fails this test and ends in the usage branch,
    // because the address branch refuses text starting with "--".
    if (arg == "--engine" && i + 1 < argc) {
      std::string_view e = argv[++i];
      if (e == "goldsrc") {
        engine = qlm_core::a2s::Engine::GoldSrc;
      } else if (e != "source") {
        usage();
        return 2;
      }
    } else if (arg == "--details") {
      details = true;
    } else if (arg == "--timeout" && i + 1 < argc) {
      if (!number(argv[++i], timeout_ms)) return usage(), 2;
    } else if (arg == "--retries" && i + 1 < argc) {
      // The comma operator prints the usage text and then yields 2 as the exit status.
      if (!number(argv[++i], retries)) return usage(), 2;
    } else if (address.empty() && !arg.starts_with("--")) {
      address = arg;
    } else {
      usage();
      return 2;
    }
  }
  if (address.empty()) {
    usage();
    return 2;
  }

  qlm_core::runtime::Runtime runtime;
  const auto timeout = std::chrono::milliseconds(timeout_ms);
  Value out = Value::object();
  out["address"] = address;
  if (details) {
    // The coroutine runs on the runtime's executor while get() blocks this thread until it
    // finishes, so the locals passed in outlive the query.
    auto r = asio::co_spawn(runtime.executor(),
                            qlm_core::a2s::query_details(address, engine, timeout, retries),
                            asio::use_future)
                 .get();
    if (!r) {
      std::fprintf(stderr, "%s\n", r.error().text().c_str());
      return 1;
    }
    out["info"] = info_json(r->info);
    Value players = Value::array();
    for (const auto& p : r->players) {
      Value row = Value::object();
      row["name"] = p.name;
      row["score"] = p.score;
      // Joins both parts into fractional seconds: 90 s and 500000000 ns become 90.5.
      row["duration"] = static_cast<double>(p.duration.seconds) + p.duration.nanos / 1e9;
      players.push_back(std::move(row));
    }
    out["players"] = std::move(players);
    // Rules are optional in the answer. Null in the output tells "no rules obtained" apart from an
    // empty object, which means a list with no entries.
    if (r->rules) {
      Value rules = Value::object();
      for (const auto& [name, value] : *r->rules) rules[name] = value;
      out["rules"] = std::move(rules);
    } else {
      out["rules"] = nullptr;
    }
  } else {
    auto r = asio::co_spawn(runtime.executor(),
                            qlm_core::a2s::query_info(address, engine, timeout, retries),
                            asio::use_future)
                 .get();
    if (!r) {
      std::fprintf(stderr, "%s\n", r.error().text().c_str());
      return 1;
    }
    out["info"] = info_json(r->info);
    // The ping is reported in this mode; the detailed output has no such key.
    out["ping_ms"] = r->ping_ms;
  }
  // Names come from the server and may hold invalid UTF-8. The replace handler substitutes such
  // bytes, where the default one would throw.
  std::printf("%s\n", out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  return 0;
}
