/*
 * Tests the socket-free parts of GoldSrc rcon: building and reading datagrams, judging a reply's
 * first words, and Reply, which gathers one command's output. Each datagram goes to push, which
 * tells whether it was added and fails once the byte cap is passed. Split parts wait in pending,
 * grouped by id, until the set is full; the joined payload is then read like a single reply and
 * its text appended. The flag started turns true when a real reply has been read, even one without
 * text.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/rcon/goldsrc/reply.h"
#include "core/rcon/goldsrc/wire.h"
#include "fakes/rcon_goldsrc_server.h"

namespace {

using namespace qlm_core::rcon::goldsrc;
using fakes::RconGoldSrcServer;

const std::string kWireHead = "\xFF\xFF\xFF\xFF";

TEST(GoldSrcWire, ChallengeRequestAndCommandLine) {
  EXPECT_EQ(challenge_request(), kWireHead + "challenge rcon\n");
  // Four header bytes plus the 15 of the line with its line break; no zero is added.
  EXPECT_EQ(challenge_request().size(), 19u);
  EXPECT_EQ(command_datagram("-5", "pw", "status"), kWireHead + "rcon -5 \"pw\" status\n");
  EXPECT_EQ(kQuietWindow, std::chrono::milliseconds(250));
}

// The number stays text, so "-5" keeps its sign and 9999999999 passes although it does not fit in
// 32 bits. Ten digits are accepted and eleven are not. White space or a zero byte ends the number,
// but a letter joined to it spoils it. The literal starting with \xFE is in two pieces because the
// c of "challenge" would otherwise be read as part of the hex escape.
TEST(GoldSrcWire, ChallengeNumbersAreTakenAsWritten) {
  struct Case {
    std::string datagram;
    std::optional<std::string> number;
  };
  const std::string prefix = kWireHead + "challenge rcon ";
  const Case cases[] = {
      {prefix + "123456789\n", "123456789"},
      {prefix + "-5", "-5"},
      {prefix + "  42 trailing words", "42"},
      {prefix + std::string("77\0junk", 7), "77"},
      {prefix + "9999999999\n", "9999999999"},
      {prefix + "12\xE2\x80\x83rest", "12"},     // Unicode white space ends the token
      {prefix + "12345678901\n", std::nullopt},  // 11 digits
      {prefix + "12ab\n", std::nullopt},
      {prefix + "-\n", std::nullopt},
      {prefix + "\n", std::nullopt},
      {prefix + "12\xFF", std::nullopt},  // not UTF-8
      {kWireHead + "challenge rcon\n", std::nullopt},
      {"\xFE\xFF\xFF\xFF"
       "challenge rcon 1",
       std::nullopt},
      {kWireHead + "lchallenge rcon 1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_challenge(c.datagram), c.number) << c.datagram;
}

TEST(GoldSrcWire, PasswordsCannotBreakTheCommandLine) {
  for (const char* bad : {"a\"b", "line\nbreak", "cr\r", "\""}) {
    auto r = check_password(bad);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(),
              "invalid input: GoldSrc rcon password cannot contain quotes or line breaks");
  }
  // Apostrophes, semicolons and spaces are fine, as they do not end a quoted argument.
  EXPECT_TRUE(check_password("it's fine; really").ok());
}

TEST(GoldSrcWire, VerdictLooksPastLeadingWhiteSpace) {
  EXPECT_EQ(judge("Bad rcon_password.\nmore text"), Verdict::BadPassword);
  EXPECT_EQ(judge(" \n\tBad challenge.\n"), Verdict::BadChallenge);
  // The match is by prefix with no check for the end of the word, so "challenger" counts too. The
  // words must still come first, which makes the echoed line below plain output.
  EXPECT_EQ(judge("Bad challenger"), Verdict::BadChallenge);
  EXPECT_EQ(judge("echo: Bad challenge"), Verdict::Output);
  EXPECT_EQ(judge(""), Verdict::Output);
}

TEST(GoldSrcReply, SingleRepliesAppendWithoutTrailingZeros) {
  Reply reply;
  EXPECT_FALSE(*reply.push("\xFF\xFF\xFF"));
  // The header is right, but the type letter is not that of a reply, so nothing is added and
  // started stays false.
  EXPECT_FALSE(*reply.push(kWireHead + "nnot output"));
  EXPECT_FALSE(reply.started);
  EXPECT_TRUE(*reply.push(RconGoldSrcServer::single(std::string("one\0\0", 5))));
  EXPECT_TRUE(*reply.push(RconGoldSrcServer::single(std::string("t\0wo", 4))));
  // Zeros at the end of each datagram are cut, while one inside the text is kept: "one" and
  // "t\0wo" join to 7 bytes.
  EXPECT_EQ(reply.text, std::string("onet\0wo", 7));

  Reply zeros;
  EXPECT_TRUE(*zeros.push(RconGoldSrcServer::single(std::string(3, '\0'))));
  EXPECT_TRUE(zeros.started);
  EXPECT_EQ(zeros.text, "");
}

TEST(GoldSrcReply, SplitPartsJoinInIndexOrder) {
  const auto parts = RconGoldSrcServer::split(77, RconGoldSrcServer::single("hello world"), 3);
  Reply reply;
  EXPECT_TRUE(*reply.push(parts[2]));
  EXPECT_TRUE(*reply.push(parts[0]));
  EXPECT_FALSE(reply.started);
  // The two waiting parts count as one entry, since pending holds one per split id.
  EXPECT_EQ(reply.pending.size(), 1u);
  EXPECT_TRUE(*reply.push(parts[1]));
  EXPECT_TRUE(reply.started);
  EXPECT_TRUE(reply.pending.empty());
  EXPECT_EQ(reply.text, "hello world");
}

TEST(GoldSrcReply, MalformedSplitPartsAreIgnored) {
  Reply reply;
  const auto two = RconGoldSrcServer::split(1, RconGoldSrcServer::single("ab"), 2);
  ASSERT_TRUE(*reply.push(two[0]));
  const auto three = RconGoldSrcServer::split(1, RconGoldSrcServer::single("ab"), 3);
  EXPECT_FALSE(*reply.push(three[1]));  // count disagrees with the first part
  std::string bad_index = two[0];
  // Byte 8 follows the 4 header bytes and the 4 of the id. Its high half is the part's index and
  // its low half the count, so with a count of 2 the valid indexes are 0 and 1.
  bad_index[8] = static_cast<char>(0x22);  // index 2 of 2
  EXPECT_FALSE(*reply.push(bad_index));
  // Eight bytes end just before the index byte, so the part cannot be placed.
  EXPECT_FALSE(*reply.push(two[0].substr(0, 8)));
  // Seven new ids join id 1, which still waits for its second part, and fill the limit of eight.
  // Completing id 1 further down frees one place and leaves seven.
  for (int id = 2; id <= 8; ++id) {
    EXPECT_TRUE(*reply.push(RconGoldSrcServer::split(id, "xx", 2)[0])) << id;
  }
  EXPECT_EQ(reply.pending.size(), 8u);
  EXPECT_FALSE(*reply.push(RconGoldSrcServer::split(9, "xx", 2)[0]));  // a ninth id
  EXPECT_TRUE(*reply.push(two[1]));
  EXPECT_EQ(reply.text, "ab");
  EXPECT_EQ(reply.pending.size(), 7u);
  // A completed split whose payload is not a reply still counts as added.
  EXPECT_TRUE(*reply.push(RconGoldSrcServer::split(2, "xx", 2)[1]));
  EXPECT_EQ(reply.text, "ab");
}

TEST(GoldSrcReply, EveryDatagramCountsTowardsTheCap) {
  Reply reply;
  const std::string ignored(60000, 'j');
  std::size_t total = 0;
  // 69 rounds give 4,140,000 bytes, and the push after the loop adds the missing 54,304. Exactly 4
  // MiB is still accepted, and a single byte more fails. None of these datagrams is a reply, yet
  // all of them count.
  while (total + ignored.size() <= 4194304) {
    ASSERT_FALSE(*reply.push(ignored));
    total += ignored.size();
  }
  ASSERT_TRUE(reply.push(std::string(4194304 - total, 'k')).ok());
  auto over = reply.push("x");
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().text(), "protocol error: rcon output exceeds 4 MiB");
}

}  // namespace
