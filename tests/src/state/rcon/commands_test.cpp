/*
 * Follows commands.xml from raw text to the menu shown for a player. A strict reader gives either
 * an error text or parsed options with warnings, and the loader decides whether the config folder
 * or the assets folder supplies the file. The options then become menu entries by filling their
 * templates with the player's data, which can fail with a reason in place of the command. Failures
 * travel as text in the results, so the tests compare exact messages.
 */
#include "state/rcon/commands/commands.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "fakes/temp_folder.h"
#include "icons/assets.h"
#include "state/rcon/commands/xml.h"

namespace {

using namespace state::rcon::commands;

// Turns both outcomes into one string, so that accepted and refused input can share a table;
// "(ok)" stands for accepted.
std::string error_of(std::string_view xml) {
  auto parsed = parse_commands_xml(xml);
  if (auto* e = std::get_if<std::string>(&parsed)) return *e;
  return "(ok)";
}

// On a parse error this records a failure but still returns an empty result, so the caller's own
// checks run on. Reading the string alternative in the message is fine because it is evaluated
// only when the check fails.
Parsed parsed_of(std::string_view xml) {
  auto parsed = parse_commands_xml(xml);
  EXPECT_TRUE(std::holds_alternative<Parsed>(parsed)) << std::get<std::string>(parsed);
  return std::holds_alternative<Parsed>(parsed) ? std::get<Parsed>(parsed) : Parsed{};
}

std::string wrap(std::string_view command) {
  return "<Commands><Option><Command>" + std::string(command) + "</Command></Option></Commands>";
}

// The depth includes the root: nested(8) is <Commands> with seven <a> inside. The optional <b/>
// sits one level deeper still and shows that a self-closing tag does not count towards the limit.
std::string nested(int depth, bool self_closing_inside = false) {
  std::string s = "<Commands>";
  for (int i = 1; i < depth; ++i) s += "<a>";
  if (self_closing_inside) s += "<b/>";
  for (int i = 1; i < depth; ++i) s += "</a>";
  return s + "</Commands>";
}

// The banned declarations are looked for in any letter case and even inside comments, so a
// harmless mention of a doctype refuses the file too. The prolog is accepted only at the start,
// where a byte order mark may come before it.
TEST(CommandFile, ReaderRefusesWhatItDoesNotSpeak) {
  struct Case {
    std::string xml;
    std::string error;
  };
  std::string big = wrap("x");
  // Pads with blanks to exactly the size limit, so that the first case is the largest file
  // accepted and one more blank in the second is refused.
  big += std::string(kMaxFileBytes - big.size(), ' ');
  // A tag name may hold letters beyond ASCII, so <Commandé-1.x_/> fails only for not being the
  // root. A long bad tag is quoted by its first 20 characters, a to t. D800 is a surrogate and
  // 110000 lies just past the last Unicode code point, so neither names a character. An ampersand
  // counts as an entity only when a short name and a semicolon follow directly; eleven letters are
  // already too long and are reported as a bare "&".
  const Case cases[] = {
      {big, "(ok)"},
      {big + " ", "commands.xml is larger than 256 KB"},
      {"<!-- <!doctype x> --><Commands/>", "DOCTYPE, ENTITY and CDATA are not allowed"},
      {"<Commands><![cdata[x]]></Commands>", "DOCTYPE, ENTITY and CDATA are not allowed"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><Commands/>", "(ok)"},
      {"\xEF\xBB\xBF<?xml?><Commands/>", "(ok)"},
      {"<Commands/><?xml version=\"1.0\"?>", "only the <?xml ?> prolog is allowed"},
      {"<?php x ?><Commands/>", "only the <?xml ?> prolog is allowed"},
      {"<?xmlfoo?><Commands/>", "only the <?xml ?> prolog is allowed"},
      {"<Commands><!-- open", "unterminated comment"},
      {"<Commands", "unterminated tag"},
      {"<Commands></Option>", "unexpected </Option>"},
      {"</Commands>", "unexpected </Commands>"},
      {"<Commands><Option></Option ></Commands >", "(ok)"},
      {"<1abc/>", "bad tag <1abc/>"},
      {"<ns:Commands/>", "bad tag <ns:Commands/>"},
      {"<>", "bad tag <>"},
      {"<Commands a=\"<\"/>", "bad tag <Commands a=\"<\"/>"},
      {"<abcdefghijklmnopqrstuvwxyz:/>", "bad tag <abcdefghijklmnopqrst>"},
      {"<Commandé-1.x_/>", "missing <Commands> root"},
      {nested(8), "(ok)"},
      {nested(8, true), "(ok)"},
      {nested(9), "XML nested too deeply"},
      {"<Commands><Option>", "unclosed <Option>"},
      {"", "missing <Commands> root"},
      {"<commands/>", "missing <Commands> root"},
      {wrap("&#xD800;"), "bad character reference &#xD800;"},
      {wrap("&#X41;"), "bad character reference &#X41;"},
      {wrap("&#x110000;"), "bad character reference &#x110000;"},
      {wrap("&#12345678;"), "bad character reference &#12345678;"},
      {wrap("&nbsp;"), "unsupported entity &nbsp;"},
      {wrap("&;"), "unsupported entity &;"},
      {wrap("AT&T rocks"), "bare \"&\" in text near \"T rocks\""},
      {wrap("a & b;"), "bare \"&\" in text near \" b;\""},
      {wrap("&abcdefghijk;"), "bare \"&\" in text near \"abcdefghijk;\""},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.xml), c.error) << c.xml;
}

TEST(CommandFile, ReferencesAreReplacedInText) {
  // References are replaced in one pass: &amp;lt; becomes &lt; and is not decoded again into "<".
  // Both 65 and hexadecimal 41 give A, and a plus sign before the digits is accepted, so &#x+42;
  // gives B.
  auto out = parsed_of(wrap("say &amp;lt; &#65;&#x41;&#x+42; &quot;&apos;&gt;"));
  ASSERT_EQ(out.options.size(), 1u);
  EXPECT_EQ(out.options[0].command, "say &lt; AAB \"'>");
  auto tree = parse_xml("<a>x<b>y</b>z</a>");
  ASSERT_TRUE(std::holds_alternative<Node>(tree));
  // The returned node is a holder around the document; the root element is its first child.
  const auto& a = std::get<Node>(tree).children.at(0);
  // Text on both sides of a child is joined, while the child's own text stays with the child.
  EXPECT_EQ(a.text, "xz");
  EXPECT_EQ(a.children.at(0).text, "y");
}

TEST(CommandFile, OptionsAndTheirWarnings) {
  // The numbers in the warnings count every child of the root, not just the options. <Note> takes
  // number 1 without a warning, so the option with no command is "option 2" and the last one is
  // number 8.
  auto out = parsed_of(R"(<Commands>
    <Note>skipped but counted</Note>
    <Option><DisplayName>No command</DisplayName></Option>
    <Option>
      <Command>
        kickid %1
      </Command>
      <ParamType>SteamID</ParamType>
    </Option>
    <Option><Command>a
b</Command></Option>
    <Option><Command>x</Command><ParamType>steam</ParamType></Option>
    <Option><Command>ban %2 %1</Command><DisplayName>Ban</DisplayName><ParamType>userid</ParamType>
      <SubOptions><TitleName>For</TitleName><Default>ban 0 %1</Default>
        <CommandGroup><ParamValue>5</ParamValue></CommandGroup>
        <CommandGroup><ParamValue>6</ParamValue><Display>bad&#10;label</Display></CommandGroup>
        <CommandGroup><ParamValue>60</ParamValue><Display>1 hour</Display></CommandGroup>
      </SubOptions></Option>
    <Option><Command>y</Command><SubOptions><Default>a&#9;b</Default></SubOptions></Option>
    <Option><Command>z</Command><SubOptions/></Option>
  </Commands>)");
  // A bad sub-option costs only itself, so option 6 is kept without it, but a bad <Default> drops
  // the whole option 7. That leaves numbers 3, 6 and 8 as the three results.
  EXPECT_EQ(out.warnings, (std::vector<std::string>{"option 2: missing <Command>",
                                                    "option 4: control characters in the command",
                                                    "option 5: unknown <ParamType> \"steam\"",
                                                    "option 6: control characters in a sub-option",
                                                    "option 7: control characters in <Default>"}));
  ASSERT_EQ(out.options.size(), 3u);
  // Line breaks around a command are trimmed before control characters are looked for; one inside
  // the command, as in option 4, refuses it.
  EXPECT_EQ(out.options[0].command, "kickid %1");
  // Without a <DisplayName> the command itself becomes the label.
  EXPECT_EQ(out.options[0].display_name, "kickid %1");
  EXPECT_EQ(out.options[0].param_type, ParamType::SteamId);
  const auto& ban = out.options[1];
  ASSERT_TRUE(ban.sub_options);
  EXPECT_EQ(ban.sub_options->title, "For");
  EXPECT_EQ(ban.sub_options->default_command, "ban 0 %1");
  // Each pair is label, then value. A choice without <Display> is labelled with its value, hence
  // "5" twice, and the one whose label has a line break is gone.
  EXPECT_EQ(ban.sub_options->choices, (std::vector<SubOption>{{"5", "5"}, {"1 hour", "60"}}));
  ASSERT_TRUE(out.options[2].sub_options);  // an empty block stays present
  EXPECT_TRUE(out.options[2].sub_options->choices.empty());
  EXPECT_FALSE(out.options[2].sub_options->default_command);

  std::string many = "<Commands>";
  // Five more than the limit of 200: the first 200 are kept and each of the others gets its own
  // warning, ending with number 205.
  for (int i = 0; i < 205; ++i) many += "<Option><Command>c</Command></Option>";
  auto capped = parsed_of(many + "</Commands>");
  EXPECT_EQ(capped.options.size(), kMaxOptions);
  ASSERT_EQ(capped.warnings.size(), 5u);
  EXPECT_EQ(capped.warnings.back(), "option 205: more than 200 options, ignored");
}

TEST(CommandFile, TheConfigFileWinsAndABrokenOneDoesNotFallBack) {
  fakes::TempFolder config, assets;
  assets.write("commands.xml", wrap("from assets"));
  auto loaded = load_commands(config.path(), assets.path());
  ASSERT_EQ(loaded.options.size(), 1u);
  EXPECT_EQ(loaded.options[0].command, "from assets");

  config.write("commands.xml", "<Commands><Option>");
  // The config file exists, so its error is reported and the good assets file is not used;
  // otherwise a user's broken edit would go unnoticed.
  loaded = load_commands(config.path(), assets.path());
  EXPECT_TRUE(loaded.options.empty());
  EXPECT_EQ(loaded.messages, (std::vector<std::string>{"commands.xml: unclosed <Option>"}));

  fakes::TempFolder empty;
  // Neither place has the file, yet one message is expected and not one for each folder.
  loaded = load_commands(empty.path(), empty.path());
  EXPECT_TRUE(loaded.options.empty());
  ASSERT_EQ(loaded.messages.size(), 1u);
  EXPECT_EQ(loaded.messages[0], "commands.xml: No such file or directory");

  // A folder in the config's place is not a file: the assets one is used.
  fakes::TempFolder odd;
  std::filesystem::create_directory(odd / "commands.xml");
  EXPECT_EQ(load_commands(odd.path(), assets.path()).options.size(), 1u);
}

TEST(CommandFile, TheShippedFileLoadsCleanly) {
  fakes::TempFolder config;
  // The config folder is empty, which forces the load to use the file in the assets folder.
  auto loaded = load_commands(config.path(), icons::assets_dir());
  // front() on an empty list would be invalid, but the message is evaluated only when the list is
  // not empty.
  EXPECT_TRUE(loaded.messages.empty()) << loaded.messages.front();
  EXPECT_GE(loaded.options.size(), 3u);
}

TEST(PlayerCommands, NamesThatCannotBeTargeted) {
  struct Case {
    std::string name;
    std::optional<std::string> why;
  };
  // No value means the name can be used. U+0085 takes two bytes in UTF-8, so control characters
  // must be recognised as code points and not as single bytes below 32.
  const Case cases[] = {
      {"Rex", std::nullopt},
      {"", "the player has no name yet"},
      {"a\"b", "the name contains a quote (\")"},
      {"a;b", "the name contains a semicolon (;)"},
      {"a\tb", "the name contains control characters"},
      {"a\xC2\x85", "the name contains control characters"},            // U+0085
      {"\xE2\x80\x8F", "the name contains text-direction characters"},  // U+200F
      {"x\xD8\x9C", "the name contains text-direction characters"},     // U+061C
  };
  for (const auto& c : cases) EXPECT_EQ(check_name(c.name), c.why) << c.name;
  // Admin plugins read these as selectors of many players.
  for (const char* name : {"@all", "#7", "*"}) {
    // check_name has no objection to these names; it is build_command that refuses them when the
    // name is what fills the template.
    EXPECT_FALSE(check_name(name));
    auto built = build_command("sm_kick %1", ParamType::Name, {std::nullopt, name, std::nullopt},
                               std::nullopt);
    EXPECT_FALSE(built.ok);
    EXPECT_EQ(built.text, "the name starts with @, # or * (read as a target selector)");
  }
}

TEST(PlayerCommands, TemplatesAreFilledForThePlayer) {
  // The fields are user id, name and Steam ID, and the parameter type picks which one replaces %1.
  // The extra value replaces %2, or %1 when the type is None.
  const PlayerTarget rex{7, "Rex", "STEAM_0:1:2345"};
  struct Case {
    std::string templ;
    ParamType type;
    PlayerTarget player;
    std::optional<std::string> value;
    // Holds the finished command when ok is true and otherwise the reason it could not be built.
    std::string text;
    bool ok;
  };
  // A placeholder is one digit after a percent sign: "%10" is %1 followed by 0 and gives 70, "%%"
  // is no escape, and %3 is left as typed. A user id of -1 counts as unknown, like a missing one.
  // The "a\0b" value is given its length because a plain literal would end at the NUL, which is
  // reported as a line break. Blanks alone make an empty command.
  const Case cases[] = {
      {"kick %1", ParamType::UserId, rex, {}, "kick 7", true},
      {"kick %1", ParamType::Name, rex, {}, "kick Rex", true},
      {"kick %1", ParamType::SteamId, rex, {}, "kick STEAM_0:1:2345", true},
      {"sm_ban #%1 %2", ParamType::UserId, rex, "30", "sm_ban #7 30", true},
      {"mp_timelimit %1", ParamType::None, rex, "30", "mp_timelimit 30", true},
      {"say %3", ParamType::UserId, rex, {}, "say %3", true},
      {"%%1 %10 %", ParamType::UserId, rex, {}, "%7 70 %", true},
      {"kick %1",
       ParamType::UserId,
       {std::nullopt, "Rex", {}},
       {},
       "user id unknown (connect RCON)",
       false},
      {"kick %1", ParamType::UserId, {-1, "Rex", {}}, {}, "user id unknown (connect RCON)", false},
      {"kick %1",
       ParamType::SteamId,
       {7, "Rex", "STEAM_ID_PENDING"},
       {},
       "no Steam ID (STEAM_ID_PENDING)",
       false},
      {"kick %1", ParamType::SteamId, {7, "Rex", ""}, {}, "Steam ID unknown (connect RCON)", false},
      {"kick %1", ParamType::SteamId, {7, "Rex", "[U:1:12345]"}, {}, "kick [U:1:12345]", true},
      {"kick %1",
       ParamType::SteamId,
       {7, "Rex", "[U:1:12345678901]"},
       {},
       "no Steam ID ([U:1:12345678901])",
       false},
      {"  %1  ", ParamType::None, rex, "", "empty command", false},
      {"say %1", ParamType::None, rex, "a\nb", "the command contains a line break", false},
      {"say %1", ParamType::None, rex, std::string("a\0b", 3), "the command contains a line break",
       false},
  };
  for (const auto& c : cases) {
    const auto built = build_command(c.templ, c.type, c.player, c.value);
    EXPECT_EQ(built.text, c.text) << c.templ;
    EXPECT_EQ(built.ok, c.ok) << c.templ;
  }
}

TEST(PlayerCommands, DestructiveCommands) {
  // The first word of each command between semicolons decides, after quotes, letter case and
  // plugin prefixes such as sm_ and amx_ are set aside. Words that begin with kick or ban count as
  // well, which is why "kickme" and "banid" are here.
  for (const char* yes :
       {"say hi; sm_kick #7", "AMX_KICK x", "kickme", "ban", "banid 5 7", "\"kick\" 7", "exit",
        "restart", "_restart", "rcon_password x", "ma_slay 3", "addip 0 x",
        // Words are split at Unicode white space, not only at ASCII blanks.
        "say hi;\u2003ban 3", "\u00a0kick\u00a07", "slay\u30007"}) {
    EXPECT_TRUE(is_destructive(yes)) << yes;
  }
  // The other words must match whole, so "exit2" and "restartround" pass. In "say kick" the
  // dangerous word is only an argument.
  for (const char* no :
       {"amx_slay2", "exit2", "restartround", "say kick", "status", "", "say\u2003kick 3"}) {
    EXPECT_FALSE(is_destructive(no)) << no;
  }
}

TEST(PlayerCommands, ActionsPerOption) {
  auto options = parsed_of(R"(<Commands>
    <Option><DisplayName>Kick</DisplayName><Command>kickid %1</Command>
      <ParamType>userid</ParamType></Option>
    <Option><DisplayName>Ban</DisplayName><Command>banid %2 %1</Command>
      <ParamType>userid</ParamType><SubOptions><TitleName>For</TitleName>
      <Default>banid 0 %1</Default>
      <CommandGroup><ParamValue>5</ParamValue><Display>5 min</Display></CommandGroup>
      </SubOptions></Option>
    <Option><DisplayName>Time</DisplayName><Command>mp_timelimit 0</Command>
      <SubOptions/></Option>
  </Commands>)")
                     .options;
  // No Steam ID is given; these options ask for the user id, so it is not missed.
  auto nodes = player_actions(options, {7, "Rex", {}});
  ASSERT_EQ(nodes.size(), 3u);
  // std::get throws if the node is of the other kind, so this line also checks that the option
  // became a plain entry.
  const auto& kick = std::get<Leaf>(nodes[0]);
  EXPECT_EQ(kick.command, "kickid 7");
  EXPECT_TRUE(kick.destructive);
  const auto& ban = std::get<Submenu>(nodes[1]);
  EXPECT_EQ(ban.title, "For");
  EXPECT_FALSE(ban.error);
  // The <Default> command becomes the first entry, ahead of the one choice. That choice puts its
  // value in %2 and the user id in %1, giving "banid 5 7".
  ASSERT_EQ(ban.children.size(), 2u);
  EXPECT_EQ(ban.children[0].label, "Default");
  EXPECT_EQ(ban.children[0].command, "banid 0 7");
  EXPECT_EQ(ban.children[1].command, "banid 5 7");
  EXPECT_FALSE(std::get<Leaf>(nodes[2]).destructive);  // an empty submenu is a plain entry

  // Without a user id the submenu is still built, but it carries the error, and each child shows
  // the reason where its command would be. Such a child is not flagged as destructive, as it holds
  // no command to run.
  auto unknown = player_actions(options, {std::nullopt, "Rex", {}});
  const auto& no_id = std::get<Submenu>(unknown[1]);
  EXPECT_EQ(no_id.error, "user id unknown (connect RCON)");
  for (const auto& child : no_id.children) {
    EXPECT_FALSE(child.built);
    EXPECT_FALSE(child.destructive);
    EXPECT_EQ(child.command, "user id unknown (connect RCON)");
  }
}

TEST(PlayerCommands, UserIdTexts) {
  EXPECT_EQ(parse_user_id("7"), 7);
  EXPECT_EQ(parse_user_id("+7"), 7);
  // Accepted as a number here; build_command is what treats -1 as an unknown id.
  EXPECT_EQ(parse_user_id("-1"), -1);
  // One sign at most, then digits to the end. A number too large for the type gives no value
  // instead of a wrapped one.
  for (const char* bad : {"", "+", "-", "+-1", "7a", "99999999999999999999"}) {
    EXPECT_FALSE(parse_user_id(bad)) << bad;
  }
}

}  // namespace
