// Cross-checks the client against Debian's qstat, an independent A2S implementation.
#include <gtest/gtest.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/a2s/query.h"
#include "core/json/strict.h"
#include "core/runtime/runtime.h"
#include "fakes/a2s_server.h"

namespace {

using namespace std::chrono_literals;

// Returns the first executable match in PATH order, or an empty string when there is none. An
// unset PATH falls back to two standard directories, and empty entries are skipped.
std::string find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    // Steps over the colon. For the last entry this puts start past the end of the string and ends
    // the loop.
    start = end + 1;
  }
  return {};
}

// Collects what the command writes to standard output until it closes the pipe. The exit status is
// dropped, and a failed popen looks like a command that printed nothing, so callers must judge by
// the text.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

TEST(A2sQstat, IndependentClientReadsTheSameServer) {
  const std::string qstat = find_on_path("quakestat");
  if (qstat.empty()) GTEST_SKIP() << "quakestat (Debian package qstat) is not installed";

  struct Case {
    const char* name;
    const char* map;
    bool challenge;
    std::uint8_t players, max_players, bots;
  };
  const Case cases[] = {
      {"Pinewood | Public #1", "de_dust2", true, 7, 24, 2},
      {"Old School [24/7]", "cs_office", false, 0, 16, 0},
  };
  qlm_core::runtime::Runtime rt{1, 1};
  for (const auto& c : cases) {
    fakes::A2sServerConfig cfg;
    cfg.challenge = c.challenge;
    cfg.info.name = c.name;
    cfg.info.map = c.map;
    cfg.info.players = c.players;
    cfg.info.max_players = c.max_players;
    cfg.info.bots = c.bots;
    fakes::A2sServer server(cfg);
    ASSERT_TRUE(server.ok()) << server.bind_error();

    // This call blocks the test's thread while the fake answers on another. Error output is merged
    // in so that the failure messages below show it.
    const std::string text =
        run(qstat + " -a2s " + server.address() + " -json -timeout 5 -retry 2 2>&1");
    auto doc = qlm_core::json::parse(text);
    ASSERT_TRUE(doc.ok()) << text;
    ASSERT_TRUE(doc->is_array() && doc->size() == 1) << text;
    const auto& row = (*doc)[0];
    ASSERT_EQ(row.value("status", ""), "online") << text;

    auto ours = asio::co_spawn(rt.executor(),
                               qlm_core::a2s::query_info(server.address(),
                                                         qlm_core::a2s::Engine::Source, 2s, 1),
                               asio::use_future)
                    .get();
    ASSERT_TRUE(ours.ok()) << ours.error().text();
    // The fallbacks "" and -1 differ from the configured values, so a field missing from the
    // tool's output shows up as a mismatch.
    EXPECT_EQ(row.value("name", ""), ours->info.name) << c.name;
    EXPECT_EQ(row.value("map", ""), ours->info.map) << c.name;
    EXPECT_EQ(row.value("numplayers", -1), ours->info.players) << c.name;
    EXPECT_EQ(row.value("maxplayers", -1), ours->info.max_players) << c.name;
    // Checking against the configuration as well catches the case where both clients agree on a
    // wrong value.
    EXPECT_EQ(ours->info.name, c.name);
    EXPECT_EQ(ours->info.players, c.players);
  }
}

}  // namespace
