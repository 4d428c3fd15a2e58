/*
 * Checks the text helpers behind the log and chat panels: port entry, row filtering, clipboard
 * lines and the command preview. The helpers are called directly with plain values, so no panel is
 * built. Filter input goes through normalize_filter before visible_rows, which returns row indexes
 * rather than copies of the rows.
 */
#include <gtest/gtest.h>

#include "panels/chat/chat_text.h"
#include "panels/log/log_text.h"

namespace {

using namespace panels::log;
using state::logs::LineKind;
using state::logs::LogRow;

TEST(LogPanelText, PortFieldKeepsFiveDigitsAndTakes1024To65535) {
  EXPECT_EQ(clean_port_text("27a50"), "2750");
  EXPECT_EQ(clean_port_text("123456"), "12345");
  EXPECT_EQ(clean_port_text("+2750"), "2750");
  struct Case {
    const char* text;
    std::optional<std::uint16_t> port;
  };
  // Blank input is accepted as port 0, while a typed "0" is refused like every other value below
  // 1024. One leading plus and outer spaces are tolerated, but a plus with no digits is not.
  const Case cases[] = {{"", 0},
                        {"  ", 0},
                        {"8080", 8080},
                        {"1024", 1024},
                        {"65535", 65535},
                        {"+2750", 2750},
                        {" 27015 ", 27015},
                        {"1023", std::nullopt},
                        {"80", std::nullopt},
                        {"0", std::nullopt},
                        {"65536", std::nullopt},
                        {"+", std::nullopt},
                        {"27a50", std::nullopt},
                        {"-2750", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(parse_port(c.text), c.port) << c.text;
}

TEST(LogPanelText, FilterMatchesKindWordsAndTextInAnyAsciiCase) {
  const LogRow kill{"12:00:00", "\"a<1><X><CT>\" killed \"b<2><Y><T>\"", LineKind::Kill};
  const LogRow says{"12:00:01", "Player says KILL them", LineKind::Say};
  const LogRow gone{"12:00:02", "\"c<3><Z><>\" disconnected", LineKind::Disconnected};
  const LogRow other{"", "Server cvar", LineKind::Other};
  const std::vector<LogRow> rows{kill, says, gone, other};
  // The filter becomes "kill". Row 0 contains the word, and row 1 matches on its text alone, since
  // its kind is Say.
  EXPECT_EQ(visible_rows(rows, normalize_filter("  KILL ")), (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(visible_rows(rows, "connect"), (std::vector<std::uint32_t>{2}));
  // Row 3 has no "line" in its text, so the match comes from the word for its kind.
  EXPECT_EQ(visible_rows(rows, "line"), (std::vector<std::uint32_t>{3}));
  EXPECT_EQ(visible_rows(rows, ""), (std::vector<std::uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(visible_rows(rows, "nothing"), std::vector<std::uint32_t>{});
  // Only ASCII letters are folded: Ä keeps its case while BC becomes bc.
  EXPECT_EQ(normalize_filter(" ÄBC "), "äbc");
}

TEST(LogPanelText, CopyTexts) {
  EXPECT_EQ(copy_text(LogRow{"12:00:05", "text", LineKind::Other}), "12:00:05 text");
  // Without a time the separating space goes too.
  EXPECT_EQ(copy_text(LogRow{"", "text", LineKind::Other}), "text");
  state::logs::ChatLine line{"12:00:05", "p1", "hi", state::logs::ChatOrigin::Server, true};
  EXPECT_EQ(panels::chat::copy_text(line), "12:00:05 (TEAM) p1: hi");
  line.team = false;
  EXPECT_EQ(panels::chat::copy_text(line), "12:00:05 p1: hi");
}

TEST(LogPanelText, PreviewFollowsTheFields) {
  EXPECT_EQ(preview_commands("198.51.100.4", "007", true, true, 28015),
            (std::vector<std::string>{"sv_logsecret 007", "log on",
                                      "logaddress_add 198.51.100.4:28015"}));
  // With the first flag false, the secret line is left out and address and port are separated by a
  // space instead of a colon.
  EXPECT_EQ(preview_commands(" 198.51.100.4 ", "007", false, true, 28015),
            (std::vector<std::string>{"log on", "logaddress_add 198.51.100.4 28015"}));
  // A secret of "0" counts as none, so two of the three commands remain.
  EXPECT_EQ(preview_commands("198.51.100.4", "0", true, true, 28015).size(), 2u);
  EXPECT_TRUE(preview_commands("", "", true, true, 28015).empty());
  EXPECT_TRUE(preview_commands("198.51.100.4", "", true, false, 28015).empty());
  // A host name gives no preview; the address has to be an IPv4 literal.
  EXPECT_TRUE(preview_commands("host.example", "", true, true, 28015).empty());
}

}  // namespace
