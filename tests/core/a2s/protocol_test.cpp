/*
 * Checks the A2S request builders and reply parsers against datagrams written out by hand, with no
 * socket involved. Two sample information replies serve both the tests that decode them and the
 * loops that cut them at each length. A parse result is either an error or a variant that holds a
 * challenge or the decoded reply; value_of unpacks the good ones, while the tests of bad input
 * look at the error's kind. The last tests cover the decoding of text and of the environment byte
 * on their own.
 */
#include "core/a2s/protocol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

using namespace std::string_literals;
using qlm_core::a2s::Bytes;
using qlm_core::a2s::ByteSpan;
using qlm_core::a2s::Challenge;
using qlm_core::a2s::ErrorKind;
using qlm_core::a2s::InfoReply;
using qlm_core::a2s::RawPlayer;
using qlm_core::a2s::RuleList;

// Copies by the string's length, so NUL bytes survive. A literal with NULs inside must carry the s
// suffix: converted from a plain const char*, it would end at its first NUL.
Bytes bytes(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// Written out by hand from the published message layouts.
const std::string kSourceInfo =
    "\xFF\xFF\xFF\xFF"
    "I\x11"
    "Pinewood | Public\0de_dust2\0cstrike\0Counter-Strike: Source\0"s
    "\xF0\x00"  // app id 240
    "\x07\x18\x02"
    "dl\x01\x01"
    "1.0.0.71\0"s
    "\xB1"                              // port, Steam id, keywords, game id
    "\x87\x69"                          // port 27015
    "\x01\x02\x03\x04\x05\x06\x07\x08"  // Steam id
    "secure\0"s
    "\xF0\x00\x00\x00\x00\x00\x00\x00"s;  // game id

// After the texts come 5 players, 16 slots and protocol 47 (0x2F), then the type and environment
// letters, visibility 0 and the flag that announces the mod block. The final two bytes are vac 1
// and 2 bots. The literal is broken before "DW" because a \x escape takes in every hex digit that
// follows, and D is one.
const std::string kGoldSrcInfo =
    "\xFF\xFF\xFF\xFF"
    "m127.0.0.1:27015\0Old Timer\0crossfire\0valve\0Half-Life\0"s
    "\x05\x10\x2F"
    "DW\x00\x01"s
    "www.example.com\0www.example.com/dl\0\0"s
    "\x01\x00\x00\x00\x00\x10\x00\x00"s
    "\x00\x01"s
    "\x01\x02"s;

// The alternative T of a parse result; a default T (and a failure) when it is not there.
template <typename T, typename R>
T value_of(const R& r) {
  // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function that returns
  // void.
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().text);
  if (!r.ok()) return T{};
  // A reply of the wrong alternative, such as a challenge where information was expected, becomes
  // a test failure here instead of an exception from std::get.
  EXPECT_TRUE(std::holds_alternative<T>(*r));
  if (auto* v = std::get_if<T>(&*r)) return *v;
  return T{};
}

// Challenges travel in little-endian order, so 0x04030201 must go out as 01 02 03 04. The NUL that
// ends the query text is part of the request, and the challenge follows it.
TEST(A2sProtocol, RequestsHaveTheirPublishedBytes) {
  EXPECT_EQ(qlm_core::a2s::info_request(std::nullopt),
            bytes("\xFF\xFF\xFF\xFFTSource Engine Query\0"s));
  EXPECT_EQ(qlm_core::a2s::info_request(0x04030201u),
            bytes("\xFF\xFF\xFF\xFFTSource Engine Query\0\x01\x02\x03\x04"s));
  // The request without a challenge still carries four bytes, all FF, in the challenge's place.
  EXPECT_EQ(qlm_core::a2s::player_request(qlm_core::a2s::kNoChallenge),
            bytes("\xFF\xFF\xFF\xFFU\xFF\xFF\xFF\xFF"));
  EXPECT_EQ(qlm_core::a2s::rules_request(0x0A0B0C0Du), bytes("\xFF\xFF\xFF\xFFV\x0D\x0C\x0B\x0A"));
}

TEST(A2sProtocol, ReadsTheSourceInformationReply) {
  auto info = value_of<InfoReply>(qlm_core::a2s::parse_info_reply(bytes(kSourceInfo)));
  EXPECT_EQ(info.protocol, 17);
  EXPECT_EQ(info.name, "Pinewood | Public");
  EXPECT_EQ(info.map, "de_dust2");
  EXPECT_EQ(info.folder, "cstrike");
  EXPECT_EQ(info.game, "Counter-Strike: Source");
  EXPECT_EQ(info.app_id, 240);
  EXPECT_EQ(info.players, 7);
  EXPECT_EQ(info.max_players, 24);
  EXPECT_EQ(info.bots, 2);
  EXPECT_EQ(info.environment, qlm_core::a2s::Environment::Linux);
  EXPECT_EQ(info.visibility, 1);
  EXPECT_EQ(info.vac, 1);
  EXPECT_EQ(info.version, "1.0.0.71");
  // Fatal, because the lines below read through the optional.
  ASSERT_TRUE(info.extra);
  // The bytes 87 69 are little-endian 0x6987, which is 27015.
  EXPECT_EQ(info.extra->port, 27015);
  EXPECT_EQ(info.extra->steam_id, 0x0807060504030201ull);
  EXPECT_EQ(info.extra->keywords, "secure");
  EXPECT_EQ(info.extra->game_id, 240u);
  // The flag byte 0xB1 is 0x80 + 0x20 + 0x10 + 0x01: port, keywords, Steam id and game id. The
  // 0x40 bit for the TV port is clear, so that field must stay empty.
  EXPECT_FALSE(info.extra->tv_port);
  EXPECT_FALSE(info.goldsrc_reply);

  // Without the optional trailer the reply is still whole.
  auto bare = kSourceInfo.substr(0, kSourceInfo.find("\xB1"));
  auto plain = value_of<InfoReply>(qlm_core::a2s::parse_info_reply(bytes(bare)));
  EXPECT_EQ(plain.version, "1.0.0.71");
  EXPECT_FALSE(plain.extra);
}

TEST(A2sProtocol, ReadsTheOlderGoldSrcReplyWithItsModBlock) {
  auto info = value_of<InfoReply>(qlm_core::a2s::parse_info_reply(bytes(kGoldSrcInfo)));
  EXPECT_TRUE(info.goldsrc_reply);
  EXPECT_EQ(info.name, "Old Timer");
  EXPECT_EQ(info.map, "crossfire");
  EXPECT_EQ(info.folder, "valve");
  EXPECT_EQ(info.game, "Half-Life");
  EXPECT_EQ(info.players, 5);
  EXPECT_EQ(info.max_players, 16);
  EXPECT_EQ(info.protocol, 47);
  EXPECT_EQ(info.environment, qlm_core::a2s::Environment::Windows);
  EXPECT_EQ(info.visibility, 0);
  ASSERT_TRUE(info.mod);
  EXPECT_EQ(info.mod->download_link, "www.example.com/dl");
  EXPECT_EQ(info.mod->version, 1u);
  EXPECT_EQ(info.mod->size, 0x1000u);
  EXPECT_EQ(info.vac, 1);
  EXPECT_EQ(info.bots, 2);
  EXPECT_EQ(info.version, "");
  EXPECT_EQ(info.app_id, 0);
}

TEST(A2sProtocol, ReadsPlayersRulesAndChallenges) {
  // Each entry is an index byte, a name ended by NUL, a signed 32-bit score and a 32-bit float.
  // The second entry has an empty name and a NaN duration, which the parser must hand on
  // unchanged; it is query_details that turns it into zero.
  const std::string players =
      "\xFF\xFF\xFF\xFF"
      "D\x02"
      "\x00Kestrel\0"s
      "\x0C\x00\x00\x00"
      "\x00\x00\x75\x42"  // 61.25
      "\x01\0"s
      "\xFE\xFF\xFF\xFF"    // -2
      "\x00\x00\xC0\x7F"s;  // NaN
  auto list = value_of<std::vector<RawPlayer>>(qlm_core::a2s::parse_player_reply(bytes(players)));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "Kestrel");
  EXPECT_EQ(list[0].score, 12);
  EXPECT_FLOAT_EQ(list[0].duration, 61.25f);
  EXPECT_EQ(list[1].name, "");
  EXPECT_EQ(list[1].score, -2);
  EXPECT_TRUE(std::isnan(list[1].duration));

  // The count takes two bytes, low byte first. The literal is broken between "\0" and "1" because
  // "\01" would be read as one octal escape.
  const std::string rules =
      "\xFF\xFF\xFF\xFF"
      "E\x02\x00sv_gravity\0"
      "800\0_tmm\0"
      "1\0"s;
  auto rl = value_of<RuleList>(qlm_core::a2s::parse_rules_reply(bytes(rules)));
  EXPECT_EQ(rl, (RuleList{{"sv_gravity", "800"}, {"_tmm", "1"}}));

  // A server may answer any of the three requests with a challenge, so each parser's variant has
  // to be able to hold one.
  const Bytes challenge = bytes(
      "\xFF\xFF\xFF\xFF"
      "A\x01\x02\x03\x04");
  EXPECT_EQ(value_of<Challenge>(qlm_core::a2s::parse_info_reply(challenge)).value, 0x04030201u);
  EXPECT_EQ(value_of<Challenge>(qlm_core::a2s::parse_player_reply(challenge)).value, 0x04030201u);
  EXPECT_EQ(value_of<Challenge>(qlm_core::a2s::parse_rules_reply(challenge)).value, 0x04030201u);
}

TEST(A2sProtocol, BadRepliesGiveTheirKind) {
  using Parse = std::function<std::optional<qlm_core::a2s::ClientError>(ByteSpan)>;
  // The three parsers return different result types. Reducing each to an optional error lets them
  // share one column of the table.
  auto err = [](auto r) -> std::optional<qlm_core::a2s::ClientError> {
    if (r.ok()) return std::nullopt;
    return r.error();
  };
  Parse info = [&](ByteSpan b) { return err(qlm_core::a2s::parse_info_reply(b)); };
  Parse players = [&](ByteSpan b) { return err(qlm_core::a2s::parse_player_reply(b)); };
  Parse rules = [&](ByteSpan b) { return err(qlm_core::a2s::parse_rules_reply(b)); };
  struct Case {
    const char* what;
    Parse parse;
    std::string data;
    ErrorKind kind;
  };
  // PacketUnderflow means the bytes ran out, PacketBad that a byte which is there is wrong. "fewer
  // players" announces two entries and holds one whole entry; "fewer rules" announces three and
  // holds one pair. A valid header that belongs to another request is PacketBad as well.
  const Case cases[] = {
      {"empty", info, "", ErrorKind::PacketUnderflow},
      {"prefix only", info, "\xFF\xFF\xFF\xFF", ErrorKind::PacketUnderflow},
      {"split prefix", info, "\xFE\xFF\xFF\xFFI", ErrorKind::PacketBad},
      {"unknown header", info, "\xFF\xFF\xFF\xFFZ", ErrorKind::PacketBad},
      {"players to info", info,
       "\xFF\xFF\xFF\xFF"
       "D\x00"s,
       ErrorKind::PacketBad},
      {"short challenge", players,
       "\xFF\xFF\xFF\xFF"
       "A\x01\x02",
       ErrorKind::PacketUnderflow},
      {"fewer players", players,
       "\xFF\xFF\xFF\xFF"
       "D\x02\x00"
       "a\0\x01\x00\x00\x00\x00\x00\x80\x3F"s,
       ErrorKind::PacketUnderflow},
      {"name without end", players,
       "\xFF\xFF\xFF\xFF"
       "D\x01\x00"
       "abc",
       ErrorKind::PacketUnderflow},
      {"fewer rules", rules,
       "\xFF\xFF\xFF\xFF"
       "E\x03\x00"
       "a\0"
       "b\0"s,
       ErrorKind::PacketUnderflow},
      {"rule count cut", rules,
       "\xFF\xFF\xFF\xFF"
       "E\x03",
       ErrorKind::PacketUnderflow},
      {"info to rules", rules, "\xFF\xFF\xFF\xFFI", ErrorKind::PacketBad},
  };
  for (const auto& c : cases) {
    Bytes data = bytes(c.data);
    auto e = c.parse(data);
    ASSERT_TRUE(e) << c.what;
    EXPECT_EQ(e->kind, c.kind) << c.what << ": " << e->text;
  }
  // Every cut of the information reply before its version ends is an underflow, not a crash.
  const std::size_t whole = kSourceInfo.find("\xB1");
  // The bound is exclusive: a cut at exactly this length drops just the optional trailer and
  // parses as a whole reply.
  for (std::size_t n = 0; n < whole; ++n) {
    auto e = info(bytes(kSourceInfo.substr(0, n)));
    ASSERT_TRUE(e) << n;
    EXPECT_EQ(e->kind, ErrorKind::PacketUnderflow) << n;
  }
  // This layout has no optional tail, so even the loss of the last byte must fail. The kind is
  // left open here.
  for (std::size_t n = 0; n < kGoldSrcInfo.size(); ++n) {
    auto e = info(bytes(kGoldSrcInfo.substr(0, n)));
    ASSERT_TRUE(e) << n;
  }
  // A flag byte promising more than follows is cut too.
  auto e = info(bytes(kSourceInfo.substr(0, whole + 2)));
  ASSERT_TRUE(e);
  // The cut keeps the flag byte and one of the port's two bytes; the text has to name the field in
  // which the reply ran out.
  EXPECT_EQ(e->text, "PacketUnderflow: reply ends inside the game port");
}

TEST(A2sProtocol, TextsAreDecodedLossily) {
  struct Case {
    std::string in, out;
  };
  // EF BF BD is U+FFFD, the replacement character. E2 82 is a proper start of a longer sequence,
  // so the pair gives one replacement. C0 can never start a sequence and ED may not be followed by
  // A0, so there each byte is replaced by itself.
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},                              // cut sequence
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qlm_core::a2s::lossy_utf8(bytes(c.in)), c.out) << c.in;
  }
}

TEST(A2sProtocol, EnvironmentBytes) {
  using qlm_core::a2s::Environment;
  // A byte without a meaning, NUL included, maps to Other instead of being an error.
  const std::pair<char, Environment> cases[] = {
      {'l', Environment::Linux},   {'L', Environment::Linux}, {'w', Environment::Windows},
      {'W', Environment::Windows}, {'m', Environment::Mac},   {'o', Environment::Mac},
      {'O', Environment::Mac},     {'x', Environment::Other}, {'\0', Environment::Other},
  };
  for (auto [byte, env] : cases) {
    EXPECT_EQ(qlm_core::a2s::environment_from_byte(static_cast<std::uint8_t>(byte)), env) << byte;
  }
}

}  // namespace
