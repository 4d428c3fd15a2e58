/*
 * Feeds literal JSON to the list parser, then downloads lists from a local fake HTTP server
 * through the same parser, and last runs the masterquery program as a child process. The parser
 * tests need no runtime, while the fetch test hands each coroutine to master_test::run and
 * inspects the Result it gives back. Errors are compared by their text, so changing a message
 * breaks tests here. Long lists come from one helper whose ports count upwards, so an address
 * tells which entry it belongs to.
 */
#include "core/master/http_list.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "fakes/http_server.h"
#include "run.h"

namespace {

using qlm_core::master::MasterEntry;
using qlm_core::master::parse_http_list;
using namespace std::chrono_literals;

std::string entries(int count) {
  std::string body = "[";
  for (int i = 0; i < count; ++i) {
    body += fmt::format("{}{{\"address\":\"127.0.0.1:{}\"}}", i ? "," : "", 1000 + i);
  }
  return body + "]";
}

// Both large numbers are the top of their range, 2^32-1 and 2^64-1. Reading them through a double
// would round the second up to 2^64, and a signed type would not hold it.
TEST(HttpList, ReadsEveryFieldAndIgnoresUnknownKeys) {
  auto r = parse_http_list(R"(  [{"address":"127.0.0.1:27015","name":"A","map":"de_dust2",
      "group":"eu","source":"x","tags":["a","b"],"players":3,"max_players":4294967295,
      "last_seen":18446744073709551615,"extra":{"k":[1]}},
     {"address":" h:1 ","name":null,"players":null}])");
  ASSERT_TRUE(r.ok()) << r.error().text();
  ASSERT_EQ(r->size(), 2u);
  const MasterEntry& a = (*r)[0];
  EXPECT_EQ(a.address, "127.0.0.1:27015");
  EXPECT_EQ(a.name, "A");
  EXPECT_EQ(a.map, "de_dust2");
  EXPECT_EQ(a.group, "eu");
  EXPECT_EQ(a.source, "x");
  EXPECT_EQ(a.tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(a.players, 3u);
  EXPECT_EQ(a.max_players, 4294967295u);
  EXPECT_EQ(a.last_seen, 18446744073709551615ull);
  // Only the address is set, so the comparison proves that a null name or player count equals an
  // absent one. The spaces around "h:1" must survive as well.
  MasterEntry b;
  b.address = " h:1 ";
  EXPECT_EQ((*r)[1], b);
}

// Messages count entries from 1, so the null address in the second object is reported in entry 2.
// Null is refused for the address and the tags, although the test above accepts it for a name or a
// player count. 4294967296 is one more than the player field can hold.
TEST(HttpList, RefusesMalformedDocuments) {
  struct Case {
    const char* body;
    const char* text;  // expected inside "invalid master JSON: {}"
  } cases[] = {
      {R"([{"name":"x"}])", "missing field `address` in entry 1"},
      {R"([{"address":"a:1","address":"b:1"}])", "duplicate field `address`"},
      {R"([{"address":"a:1","players":-1}])", "for `players` in entry 1"},
      {R"([{"address":"a:1","players":1.5}])", "for `players` in entry 1"},
      {R"([{"address":"a:1","players":4294967296}])", "for `players` in entry 1"},
      {R"([{"address":"a:1","max_players":"3"}])", "invalid type: string"},
      {R"([{"address":"a:1","last_seen":-5}])", "for `last_seen`"},
      {R"([{"address":"a:1"},{"address":null}])", "for `address` in entry 2"},
      {R"([{"address":"a:1","tags":null}])", "for `tags`"},
      {R"([{"address":"a:1","tags":["a",1]}])", "for `tags`"},
      {R"([{"address":"a:1","name":5}])", "for `name`"},
      {R"([{"address":5}])", "for `address`"},
      {R"({"address":"a:1"})", "expected an array"},
      {R"([["a:1"]])", "expected an entry object in entry 1"},
      {R"([] x)", "at line 1 column"},
      {"", "at line 1 column"},
  };
  for (const auto& c : cases) {
    auto r = parse_http_list(c.body);
    ASSERT_FALSE(r.ok()) << c.body;
    const std::string text = r.error().text();
    // rfind with position 0 can match only at the start, so this tests the prefix. The case's own
    // text may stand anywhere after it.
    EXPECT_EQ(text.rfind("protocol error: invalid master JSON: ", 0), 0u) << text;
    EXPECT_NE(text.find(c.text), std::string::npos) << c.body << " -> " << text;
  }
}

TEST(HttpList, DropsBlankAddressesAndKeepsTheFirst16384) {
  // Blank is judged after JSON escapes are decoded, since the parser receives \t as two
  // characters. It also covers the wide and no-break spaces outside ASCII.
  auto blanks = parse_http_list(
      "[{\"address\":\"\"},{\"address\":\" \\t\"},{\"address\":\"\u3000\u00a0\"},"
      "{\"address\":\"a:1\"}]");
  ASSERT_TRUE(blanks.ok()) << blanks.error().text();
  ASSERT_EQ(blanks->size(), 1u);
  EXPECT_EQ((*blanks)[0].address, "a:1");

  auto many = parse_http_list(entries(20000));
  ASSERT_TRUE(many.ok());
  ASSERT_EQ(many->size(), 16384u);
  // Ports start at 1000, so entry 16384 has port 1000 + 16383 = 17383. Any other port would mean
  // that later entries had pushed out earlier ones.
  EXPECT_EQ(many->back().address, "127.0.0.1:17383");

  auto long_name =
      parse_http_list(fmt::format(R"([{{"address":"a:1","name":"{}"}}])", std::string(300, 'n')));
  ASSERT_TRUE(long_name.ok());
  EXPECT_EQ((*long_name)[0].name->size(), 300u);
}

TEST(HttpList, FetchChecksStatusAndTheFourMebibyteCap) {
  qlm_core::runtime::Runtime rt;
  fakes::HttpServer server;
  server.on("/ok", fakes::HttpReply::json(entries(3)));
  // One byte more than 4 * 1024 * 1024. Chunked framing announces no total length, so the client
  // has to count what arrives.
  fakes::HttpReply over = fakes::HttpReply::json(std::string(4194305, ' '));
  over.framing = fakes::HttpReply::Framing::Chunked;
  over.chunk_size = 65536;
  server.on("/over", over);
  fakes::HttpReply exact = over;
  // Two brackets and 4194302 spaces make exactly 4194304 bytes. Whitespace after the array is
  // valid JSON, so a full-size body still parses, to an empty list.
  exact.body = "[]" + std::string(4194302, ' ');
  server.on("/exact", exact);

  auto ok = master_test::run(rt, qlm_core::master::fetch_http_list(server.url("/ok"), 2s));
  ASSERT_TRUE(ok.ok()) << ok.error().text();
  EXPECT_EQ(ok->size(), 3u);
  auto big = master_test::run(rt, qlm_core::master::fetch_http_list(server.url("/over"), 2s));
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().text(), "protocol error: response larger than 4194304 bytes");
  auto full = master_test::run(rt, qlm_core::master::fetch_http_list(server.url("/exact"), 2s));
  ASSERT_TRUE(full.ok()) << full.error().text();
  EXPECT_TRUE(full->empty());
  auto gone = master_test::run(rt, qlm_core::master::fetch_http_list(server.url("/gone"), 2s));
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().text(), "protocol error: HTTP 404 Not Found");
}

}  // namespace

namespace {

// The developer tool asks a list as the application does: a server that keeps sending a
// byte now and then does not keep it waiting past its whole-request limit.
TEST(MasterqueryTool, GivesUpOnAListThatTrickles) {
  fakes::HttpServer server;
  // The list is 58001 bytes long, so at one byte every 100 ms it would take over an hour and a
  // half. A limit on silence alone would never fire.
  fakes::HttpReply trickle = fakes::HttpReply::json(entries(2000));
  trickle.chunk_size = 1;
  trickle.pause = 100ms;
  server.on("/list", trickle);
  const char* build = std::getenv("TARVIK_BUILD_DIR");
  // The timeout command exits with 124 when it has to stop the tool, so the status 1 expected
  // below shows that the tool gave up by itself. Error output is joined in because popen captures
  // standard output only.
  const std::string command = "timeout 300 '" + std::string(build ? build : ".") +
                              "/masterquery' --limit 1 '" + server.url("/list") + "' 2>&1";
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_TRUE(pipe);
  char buf[4096];
  // Read to the end before pclose: closing the pipe early would lose output and could kill the
  // tool on its next write.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  const int status = ::pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status)) << out;
  EXPECT_EQ(WEXITSTATUS(status), 1) << out;
  EXPECT_EQ(out.find("complete"), std::string::npos) << out;
  EXPECT_FALSE(out.empty());
}

}  // namespace
