/*
 * Runs the rconcmd binary as a child process against fake servers owned by the test, and checks
 * its exit status, standard output and standard error. The fixture finds the binary first; each
 * test then starts its fakes, passes their addresses as arguments and hands the password over in
 * the RCON_PASSWORD environment variable. The commands the fakes recorded are compared too, which
 * separates what was sent from what was only printed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>
#include "fakes/rcon_goldsrc_server.h"
#include "fakes/rcon_source_server.h"
#include "fakes/rcon_status.h"
#include "process.h"

namespace {

using rcon_test::run_process;

constexpr const char* kRconcmdPassword = "tool-secret";

class Rconcmd : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* build = std::getenv("TARVIK_BUILD_DIR");
    tool = (std::filesystem::path(build ? build : ".") / "rconcmd").string();
    // A skip raised in SetUp also keeps the test body from running, so a build without the tool
    // reports skips, not failures.
    if (::access(tool.c_str(), X_OK) != 0) GTEST_SKIP() << "rconcmd is not built at " << tool;
  }
  rcon_test::ProcessResult rconcmd(std::vector<std::string> args,
                                   const std::string& password = kRconcmdPassword) {
    // The program has to come first in the list, so callers pass only the arguments after it.
    args.insert(args.begin(), tool);
    return run_process(args, {"RCON_PASSWORD=" + password});
  }
  std::string tool;
};

TEST_F(Rconcmd, PrintsTheWholeOutputOfBothEngines) {
  fakes::RconSourceServer source(kRconcmdPassword);
  // The 9001 bytes need ten chunks of 1000, so a tool that stopped after the first packet would
  // print too little.
  source.set_output("cvarlist sv", std::string(9000, 's') + "\n");
  source.set_chunk_size(1000);
  auto s = rconcmd({source.address(), "cvarlist", "sv"});
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(s.out, std::string(9000, 's') + "\n");
  // The separate arguments "cvarlist" and "sv" reach the server as one command joined by a space.
  EXPECT_EQ(source.commands(), std::vector<std::string>{"cvarlist sv"});

  fakes::RconGoldSrcServer goldsrc(kRconcmdPassword);
  auto g = rconcmd({goldsrc.address(), "--engine", "goldsrc", "echo", "hello"});
  EXPECT_EQ(g.status, 0) << g.err;
  EXPECT_EQ(g.out, "hello\n");
  EXPECT_EQ(goldsrc.commands().back(), "echo hello");
}

TEST_F(Rconcmd, StatusPrintsTheParsedPlayersAsJson) {
  using fakes::StatusForm;
  fakes::RconSourceServer source(kRconcmdPassword);
  // Ann's quotes must survive both the status text and the JSON escaping. The id "BOT" makes the
  // second player a bot, which is why its steam_id is expected to be null.
  source.set_output("status", fakes::status_reply(StatusForm::Source,
                                                  {{2, "Ann \"A\"", "[U:1:77]"}, {3, "Bot", "BOT"}},
                                                  "Source Box", "cs_office"));
  fakes::RconGoldSrcServer goldsrc(kRconcmdPassword);
  goldsrc.set_output("status", fakes::status_reply(StatusForm::NameLast, {{5, "Late", "x"}}));
  struct Case {
    std::vector<std::string> args;
    std::string layout;
    std::size_t count;
    std::size_t bots;
  };
  const Case cases[] = {
      {{source.address(), "--status"}, "source", 2, 1},
      {{goldsrc.address(), "--engine", "goldsrc", "--status"}, "name-last", 1, 0},
  };
  for (const auto& c : cases) {
    auto r = rconcmd(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto json = nlohmann::json::parse(r.out);
    EXPECT_EQ(json["layout"], c.layout);
    EXPECT_EQ(json["count"], c.count);
    EXPECT_EQ(json["bots"], c.bots);
    EXPECT_EQ(json["players"].size(), c.count);
  }
  const auto s = nlohmann::json::parse(rconcmd({source.address(), "--status"}).out);
  EXPECT_EQ(s["hostname"], "Source Box");
  EXPECT_EQ(s["map"], "cs_office");
  EXPECT_EQ(s["players"][0]["name"], "Ann \"A\"");
  EXPECT_EQ(s["players"][0]["steam_id"], "[U:1:77]");
  EXPECT_EQ(s["players"][0]["user_id"], 2);
  EXPECT_TRUE(s["players"][1]["bot"].get<bool>());
  EXPECT_TRUE(s["players"][1]["steam_id"].is_null());
  auto extra = rconcmd({source.address(), "--status", "now"});
  EXPECT_NE(extra.status, 0);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(extra.err.rfind("rconcmd: --status takes no COMMAND", 0), 0u);
}

TEST_F(Rconcmd, FailuresGoToStandardErrorWithoutThePassword) {
  fakes::RconSourceServer source(kRconcmdPassword);
  fakes::RconGoldSrcServer goldsrc(kRconcmdPassword);
  struct Case {
    std::vector<std::string> args;
    std::string password;
    std::string err_start;
  };
  const Case cases[] = {
      {{source.address(), "status"}, "wrong-secret", "bad rcon password\n"},
      {{goldsrc.address(), "--engine", "goldsrc", "status"}, "wrong-secret", "bad rcon password\n"},
      {{goldsrc.address(), "--engine", "goldsrc", "status"},
       "quote\"secret",
       "invalid input: GoldSrc rcon password cannot contain quotes or line breaks\n"},
      {{"nosuchhost.invalid:27015", "status"},
       "some-secret",
       "network error: could not find nosuchhost.invalid: "},
      {{source.address(), "--engine", "quake", "status"}, "some-secret", "rconcmd: "},
      {{source.address()}, "some-secret", "rconcmd: missing COMMAND"},
  };
  for (const auto& k : cases) {
    auto r = rconcmd(k.args, k.password);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.err.rfind(k.err_start, 0), 0u) << r.err;
    // Checked for every row, so the quoted password is also kept out of the message that explains
    // why it was refused.
    EXPECT_EQ(r.err.find(k.password), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  auto no_env = run_process({tool, source.address(), "status"}, {}, {"RCON_PASSWORD"});
  EXPECT_NE(no_env.status, 0);
  EXPECT_NE(no_env.err.find("RCON_PASSWORD"), std::string::npos);
  // Neither the refused logins nor the argument errors got as far as a command on the Source fake.
  EXPECT_TRUE(source.commands().empty());
}

}  // namespace
