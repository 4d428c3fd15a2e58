/*
 * Tests the pure text side of the log state: cleaning chat for display and for sending, and
 * choosing the address a game server should send its log to. Chat for sending is sanitized first
 * and then quoted into a command, with blank results refused. The target choice depends on the
 * server's address, the listener's start info and an optional manual address, and its result is
 * turned into IPv4 log commands for either engine.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "state/logs/chat.h"
#include "state/logs/target.h"

namespace {

using namespace state::logs;
using chat::cap_utf8;
using chat::chat_command;
using chat::display_text;
using chat::sanitize_chat;

TEST(ChatText, DisplayTextDropsControlsAndDirectionCharacters) {
  struct Case {
    std::string in, out;
  };
  // The literal is split after \x7F because a hex escape takes every hex digit that follows and
  // would swallow the e. An invalid byte such as \xFF is replaced by U+FFFD rather than dropped.
  const Case cases[] = {
      {"plain – text", "plain – text"},  // en dash stays
      {"a\tb\nc\rd\x7F"
       "e",
       "abcde"},                                   // C0 and DEL
      {"x\xC2\x85y\xC2\x9Fz", "xyz"},              // C1
      {"evil\xE2\x80\xAEgnp.exe", "evilgnp.exe"},  // U+202E
      {"\xE2\x80\x8E\xE2\x80\x8F\xE2\x80\xA8\xE2\x81\xA6\xE2\x81\xA9\xD8\x9Cok", "ok"},
      {"bad\xFFutf8", "bad\xEF\xBF\xBDutf8"},
  };
  for (const auto& c : cases) EXPECT_EQ(display_text(c.in), c.out) << c.in;
}

TEST(ChatText, SanitizeReplacesQuotesAndSemicolonsAndCapsOnABoundary) {
  EXPECT_EQ(sanitize_chat("say \"hi\"; quit"), "say 'hi', quit");
  // A tab turns into a space here, whereas display_text removes it; the newline and the direction
  // character vanish.
  EXPECT_EQ(sanitize_chat("a\tb\nc\xE2\x80\xAE"), "a bc");
  EXPECT_EQ(sanitize_chat(std::string(200, 'a')), std::string(190, 'a'));
  std::string two, three;
  for (int i = 0; i < 100; ++i) two += "\xC3\xA9", three += "\xE2\x82\xAC";
  // The limit is 190 bytes, cut at a whole character. Two-byte characters fill it exactly with 95;
  // three-byte ones stop at 63, or 189 bytes, since one more would need 192.
  EXPECT_EQ(sanitize_chat(two).size(), 190u);
  EXPECT_EQ(sanitize_chat(three).size(), 189u);
  EXPECT_EQ(cap_utf8("\xF0\x9F\x98\x80", 3), "");
  EXPECT_EQ(cap_utf8("abc", 3), "abc");
}

TEST(ChatText, ChatCommandQuotesTheCleanTextAndRefusesBlanks) {
  EXPECT_EQ(chat_command("hello", false), "say \"hello\"");
  // Outer spaces survive; inner quotes become apostrophes and the semicolon a comma, so the text
  // cannot end its quoted argument.
  EXPECT_EQ(chat_command(" \"x\";y ", true), "say_team \" 'x',y \"");
  EXPECT_EQ(chat_command("   ", false), std::nullopt);
  // The tab is cleaned to a space first, so the blank check has to look at the sanitized text.
  EXPECT_EQ(chat_command("\t", false), std::nullopt);
  EXPECT_EQ(chat_command("\xE2\x80\xAE\n", false), std::nullopt);
}

TEST(LogTarget, SplitHost) {
  EXPECT_EQ(split_host("example.test:27015"), "example.test");
  EXPECT_EQ(split_host("example.test"), "example.test");
  // Only a colon followed by digits counts as a port. With none or with other characters the input
  // comes back whole.
  EXPECT_EQ(split_host("example.test:"), "example.test:");
  EXPECT_EQ(split_host("[::1]:27015"), "[::1]");
  EXPECT_EQ(split_host("host:27a"), "host:27a");
}

// The local and external ports differ so that an expected result shows which of the two was
// chosen.
StartInfo started(bool mapped = false) {
  StartInfo info;
  info.local_port = 27500;
  info.mapped = mapped;
  info.external_port = 40000;
  return info;
}

// Flattens either result into one string, the error text or "ip:port/kind", so that a table row
// can hold both.
std::string show(const std::variant<LogTarget, std::string>& r) {
  if (auto* e = std::get_if<std::string>(&r)) return *e;
  const auto& t = std::get<LogTarget>(r);
  return t.ip_text() + ":" + std::to_string(t.port) + "/" +
         std::to_string(static_cast<int>(t.kind));
}

TEST(LogTarget, PicksLoopbackLanOrPublicAddresses) {
  auto lan = started();
  lan.lan = asio::ip::make_address("192.0.2.7");
  auto both = started(true);
  both.public_ip = asio::ip::make_address("203.0.113.9");
  struct Case {
    std::string address;
    std::optional<StartInfo> start;
    std::string manual, expected;
  };
  const Case cases[] = {
      {"127.0.0.1:27015", std::nullopt, "", kStartFirst},
      {"localhost:27015", both, "", "127.0.0.1:27500/0"},
      {"127.0.0.1:27015", both, "", "127.0.0.1:27500/0"},
      {"127.8.9.10:27015", both, "", "127.0.0.1:27500/0"},
      // A name that only looks like a loopback literal is somebody else's host.
      {"127.example.test:27015", both, "", "203.0.113.9:40000/2"},
      {"10.1.2.3:27015", started(), "", kNoLan},
      {"10.1.2.3:27015", lan, "", "192.0.2.7:27500/1"},
      {"100.100.1.1:27015", lan, "", "192.0.2.7:27500/1"},
      {"100.128.1.1:27015", lan, "", kPublicUnknown},
      {"172.16.0.1:27015", lan, "", "192.0.2.7:27500/1"},
      {"172.32.0.1:27015", lan, "198.51.100.4", "198.51.100.4:27500/3"},
      {"198.51.100.20:27015", both, "198.51.100.4", "198.51.100.4:40000/3"},
      {"198.51.100.20:27015", both, "", "203.0.113.9:40000/2"},
      {"game.example.test:27015", started(), "", kPublicUnknown},
      // A leading zero is not a private literal for the standard reader.
      {"010.1.2.3:27015", started(), "", kPublicUnknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(log_target(c.address, c.start, c.manual)), c.expected) << c.address;
  }
}

TEST(LogTarget, CommandsPerEngine) {
  const std::uint32_t ip = *parse_ipv4("198.51.100.5");
  // The flag selects the separator: a colon between address and port when true, a space when
  // false.
  EXPECT_EQ(get_log_commands(true, ip, 27500),
            (std::vector<std::string>{"log on", "logaddress_add 198.51.100.5:27500"}));
  EXPECT_EQ(get_log_commands(false, ip, 27500),
            (std::vector<std::string>{"log on", "logaddress_add 198.51.100.5 27500"}));
  EXPECT_EQ(del_log_commands(true, ip, 27500),
            (std::vector<std::string>{"logaddress_del 198.51.100.5:27500"}));
  EXPECT_EQ(del_log_commands(false, ip, 27500),
            (std::vector<std::string>{"logaddress_del 198.51.100.5 27500"}));
}

}  // namespace
