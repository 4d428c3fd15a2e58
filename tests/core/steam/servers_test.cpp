/*
 * Feeds hand-written JSON bodies to the server-list parser and checks both what it keeps and what
 * it refuses. Most tests wrap raw elements in the response envelope and flatten the result to a
 * list of addresses, or to one error text, so a success and a failure compare the same way. A bad
 * element costs that element alone, while a body of the wrong shape, cut short or with bad syntax
 * fails as a whole.
 */
#include <gtest/gtest.h>

#include "core/steam/servers.h"

namespace {

using qlm_core::steam::parse_servers;
using qlm_core::steam::SteamServer;

// Joins the elements in unchecked, so a caller can pass broken or non-object elements and write
// its own commas between them.
std::string answer(const std::string& servers) {
  return "{\"response\":{\"servers\":[" + servers + "]}}";
}

// The addresses read, or the error's display text.
std::vector<std::string> addrs(const std::string& body, std::uint32_t limit = 100) {
  // An error becomes a one-element list, which can't be mistaken for an answer without servers,
  // since that gives an empty list.
  auto r = parse_servers(body, limit);
  if (!r) return {r.error().text()};
  std::vector<std::string> out;
  for (const auto& s : *r) out.push_back(s.addr);
  return out;
}

TEST(SteamServers, ReadsEveryField) {
  // The nested "unknown" object shows that a key the parser doesn't know is skipped and doesn't
  // cost the element.
  auto r = parse_servers(answer(R"({"addr":"192.0.2.1:27015","gameport":27015,
      "steamid":"90000000000000001","name":"Dust","appid":730,"gamedir":"csgo",
      "version":"1.38","product":"csgo","region":3,"players":5,"max_players":10,"bots":1,
      "map":"de_dust2","secure":true,"dedicated":true,"os":"l","gametype":"empty,secure",
      "unknown":{"x":[1,2]}})"),
                         10);
  ASSERT_TRUE(r.ok()) << r.error().text();
  ASSERT_EQ(r->size(), 1u);
  // The values are matched to members by position, so they must follow the declaration order of
  // SteamServer. Swapping two members of the same type there would still compile and would show up
  // here as a mismatch.
  const SteamServer want{"192.0.2.1:27015",
                         27015,
                         "90000000000000001",
                         "Dust",
                         730,
                         "csgo",
                         "1.38",
                         "csgo",
                         3,
                         5,
                         10,
                         1,
                         "de_dust2",
                         true,
                         true,
                         "l",
                         "empty,secure"};
  EXPECT_EQ((*r)[0], want);
}

TEST(SteamServers, UnreadableElementsAreDropped) {
  const std::string good = R"({"addr":"192.0.2.1:1"})";
  // The numbers sit just outside what each field takes: 4294967296 is 2^32, 65536 is one past a
  // 16-bit port and 2147483648 one past the largest signed 32-bit value. A whole number written as
  // 12.0 is refused as well, and so are an element naming "addr" twice, port 0, a missing port, a
  // host name and an IPv6 address without brackets.
  const char* bad[] = {
      R"({"addr":"192.0.2.2:1","players":"5"})",
      R"({"addr":"192.0.2.2:1","players":1.5})",
      R"({"addr":"192.0.2.2:1","players":12.0})",
      R"({"addr":"192.0.2.2:1","players":-1})",
      R"({"addr":"192.0.2.2:1","players":4294967296})",
      R"({"addr":"192.0.2.2:1","gameport":65536})",
      R"({"addr":"192.0.2.2:1","region":2147483648})",
      R"({"addr":"192.0.2.2:1","secure":1})",
      R"({"addr":"192.0.2.2:1","name":null})",
      R"({"addr":"192.0.2.2:1","name":5})",
      R"({"addr":"192.0.2.2:1","addr":"192.0.2.3:1"})",
      R"({"addr":"192.0.2.2:0"})",
      R"({"addr":"192.0.2.2"})",
      R"({"addr":"example.com:27015"})",
      R"({"addr":"2001:db8::1:27015"})",
      R"({})",
      "7",
      "\"192.0.2.2:1\"",
      "null",
  };
  // A usable element on both sides proves that parsing goes on after the dropped one. Both are
  // expected back, so equal addresses are not merged.
  for (const char* element : bad) {
    EXPECT_EQ(addrs(answer(good + "," + element + "," + good)),
              (std::vector<std::string>{"192.0.2.1:1", "192.0.2.1:1"}))
        << element;
  }
  // The region may be negative, unlike the player count, and IPv6 is read when brackets separate
  // it from the port.
  EXPECT_EQ(addrs(answer(R"({"addr":"[2001:db8::1]:27015","region":-1})")),
            std::vector<std::string>{"[2001:db8::1]:27015"});
  // A key twice deeper inside an element does not matter.
  EXPECT_EQ(addrs(answer(R"({"addr":"192.0.2.4:1","extra":{"a":1,"a":2}})")),
            std::vector<std::string>{"192.0.2.4:1"});
}

TEST(SteamServers, LimitCountsUsableServersOnly) {
  // The number 1 and the address "x" are dropped before the limit applies. With limit 2 the next
  // two servers are returned, where counting raw elements would give none; with limit 5 the list
  // simply ends at three, the repeated address included.
  auto body = answer(R"(1,{"addr":"x"},{"addr":"192.0.2.1:1"},{"addr":"192.0.2.2:1"},)"
                     R"({"addr":"192.0.2.1:1"})");
  EXPECT_EQ(addrs(body, 2), (std::vector<std::string>{"192.0.2.1:1", "192.0.2.2:1"}));
  EXPECT_EQ(addrs(body, 5),
            (std::vector<std::string>{"192.0.2.1:1", "192.0.2.2:1", "192.0.2.1:1"}));
}

TEST(SteamServers, LongTextsAreCutTo256Characters) {
  std::string name;
  // Each of these characters takes two bytes in UTF-8, so the name has 300 characters in 600
  // bytes.
  for (int i = 0; i < 300; ++i) name += "\u00e9";
  auto r = parse_servers(answer(R"({"addr":"192.0.2.1:1","name":")" + name + R"(","map":")" +
                                std::string(300, 'm') + "\"}"),
                         1);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->size(), 1u);
  // 256 characters of two bytes are 512 bytes. A cut counted in bytes would leave 128 characters
  // here, yet would pass the one-byte map text below.
  EXPECT_EQ((*r)[0].name, name.substr(0, 512));
  EXPECT_EQ((*r)[0].map, std::string(256, 'm'));
}

TEST(SteamServers, BodiesThatAreNotAnAnswer) {
  const std::string missing = "unexpected Steam response: no \"response\" object";
  const std::string shape = "unexpected Steam response: invalid JSON (wrong shape)";
  const std::string syntax = "unexpected Steam response: invalid JSON (syntax error)";
  const std::string cut = "unexpected Steam response: invalid JSON (truncated)";
  // An absent "servers" is a valid empty answer, while null there is a wrong shape; for
  // "response", absent and null both count as missing. Repeated keys are refused at these two
  // outer levels. Spaces and line ends around the body are accepted, but a form feed isn't JSON
  // white space and gives a syntax error.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"{\"response\":{}}", {}},
      {" {\"response\":{\"servers\":[]}} \r\n", {}},
      {"{}", {missing}},
      {"{\"response\":null}", {missing}},
      {"{\"response\":{\"servers\":null}}", {shape}},
      {"{\"response\":{\"servers\":{}}}", {shape}},
      {"{\"response\":{\"servers\":{\"\":{\"\":0,\"\":0}}}}", {shape}},
      {"{\"response\":{\"servers\":{\"x\":{\"a\":0,\"a\":0}}}}", {shape}},
      {"{\"response\":{\"servers\":{\"99999999999999999999999\":{\"a\":0,\"a\":0}}}}", {shape}},
      {"{\"response\":7}", {shape}},
      {"[]", {shape}},
      {"\"text\"", {shape}},
      {"{\"response\":{},\"response\":{}}", {shape}},
      {"{\"response\":{\"servers\":[],\"servers\":[]}}", {shape}},
      {"", {cut}},
      {"  \n", {cut}},
      {"{\"response\":{\"servers\":[", {cut}},
      {"{\"response\":{}} x", {syntax}},
      {"{\"response\":{\"servers\":[{\"addr\":}]}}", {syntax}},
      {"{'response':{}}", {syntax}},
      {"{\"response\":{}}\f", {syntax}},
  };
  for (const auto& [body, want] : cases) EXPECT_EQ(addrs(body), want) << body;
}

}  // namespace
