/*
 * Checks how decode() turns a datagram into a log line and an optional secret. A table covers the
 * accepted forms and the refused ones, and a last test shows that the line points into the
 * caller's buffer, which therefore has to outlive it.
 */
#include "core/logs/packet.h"

#include <gtest/gtest.h>

#include <string>

using qlm_core::logs::packet::decode;

namespace {

std::string dgram(std::string_view body) {
  return std::string("\xFF\xFF\xFF\xFF", 4) + std::string(body);
}

struct DecodeCase {
  const char* name;
  std::string bytes;
  bool is_log;
  std::string line;
  std::optional<std::string> secret;
};

TEST(PacketDecode, Forms) {
  // 32 digits is the longest secret accepted; one more makes decode() refuse the whole datagram.
  const std::string secret32(32, '7');
  const std::string secret33(33, '7');
  const DecodeCase cases[] = {
      {"plain", dgram("log L 01/02/2024 - 10:00:00: hi"), true, "L 01/02/2024 - 10:00:00: hi", {}},
      {"plain empty line", dgram("log "), true, "", {}},
      {"header alone", dgram(""), false, "", {}},
      {"too short", "\xFF\xFF\xFF", false, "", {}},
      {"wrong first byte", "\xFE\xFF\xFF\xFFlog hi", false, "", {}},
      {"short header", dgram("RL hello"), true, "L hello", {}},
      {"short header empty", dgram("R"), true, "", {}},
      {"secret", dgram("S12345L hello"), true, "L hello", "12345"},
      {"secret with minus", dgram("S-1-2L x"), true, "L x", "-1-2"},
      {"secret of 32", dgram("S" + secret32 + "L x"), true, "L x", secret32},
      {"secret of 33", dgram("S" + secret33 + "L x"), false, "", {}},
      {"empty secret", dgram("SL hello"), false, "", {}},
      {"secret with letter", dgram("S12a4L hello"), false, "", {}},
      {"secret form too short", dgram("S1"), false, "", {}},
      {"secret without line", dgram("S12345"), false, "", {}},
      {"unknown form", dgram("Qlog hi"), false, "", {}},
      {"trailing lf and zeros", dgram("log hello\n") + std::string(2, '\0'), true, "hello", {}},
      {"inner cr kept", dgram("log a\rb\r\n"), true, "a\rb", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = decode(c.bytes);
    // Fatal on a mismatch, so the comparisons below run only when both sides agree that there is a
    // line.
    ASSERT_EQ(d.has_value(), c.is_log);
    if (!d) continue;
    EXPECT_EQ(d->line, c.line);
    EXPECT_EQ(d->secret, c.secret);
  }
}

TEST(PacketDecode, LineBorrowsFromDatagram) {
  std::string bytes = dgram("RL x");
  auto d = decode(bytes);
  ASSERT_TRUE(d);
  // Four header bytes and the R precede the line, so it starts at offset 5.
  EXPECT_EQ(d->line.data(), bytes.data() + 5);
}

}  // namespace
