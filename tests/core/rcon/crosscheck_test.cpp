#include <gtest/gtest.h>

#include <fstream>

#include "fakes/rcon_source_server.h"
#include "process.h"

namespace {

using fakes::RconSourceServer;
using rcon_test::run_process;

// rconclt reads the server and its password from a config file, so the password never
// appears on a command line.
std::string write_config(const rcon_test::TempDir& dir, const RconSourceServer& server,
                         const std::string& password) {
  const auto file = dir.path() / "rcon.conf";
  std::ofstream(file) << "[fake]\nhost = 127.0.0.1\nport = " << server.port()
                      << "\npasswd = " << password << "\n";
  return file.string();
}

TEST(RconCrossCheck, IndependentClientLogsInAndRunsACommand) {
  const auto rconclt = rcon_test::find_program("rconclt");
  if (!rconclt) GTEST_SKIP() << "rconclt (Debian package rcon) is not installed";
  RconSourceServer server("cross-check-pw");
  // rconclt reads each packet through a fresh buffered reader and loses whatever else
  // arrived with it, so the auth reply has to come alone.
  server.set_empty_before_auth(false);
  server.set_output("status", "hostname: cross check\nplayers : 0 humans\n");
  rcon_test::TempDir dir;

  auto ok = run_process(
      {*rconclt, "-t", "10", "-c", write_config(dir, server, "cross-check-pw"), "fake", "status"});
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(ok.out.rfind("hostname: cross check\nplayers : 0 humans\n", 0), 0u) << ok.out;
  EXPECT_EQ(server.commands(), std::vector<std::string>{"status"});
  const auto got = server.received();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.front().type, 3);
  EXPECT_EQ(got.front().body, "cross-check-pw");

  auto refused = run_process(
      {*rconclt, "-t", "10", "-c", write_config(dir, server, "nope"), "fake", "status"});
  EXPECT_NE(refused.status, 0);
  EXPECT_EQ(server.commands().size(), 1u);
}

}  // namespace
