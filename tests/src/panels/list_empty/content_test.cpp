/*
 * Checks the pure text side of the empty-list view: describe() takes an empty kind and a Scene and
 * gives back a StateSpec with the id, icon, title, text, buttons and hint to show. No window or
 * browser is made here; each test builds its input with scene(), changes a few fields and compares
 * the result. Two tables hold the exact wording, one for the cases without a key form and one for
 * the Steam key cases, which are described with the form closed and then open. The last test looks
 * at the SVG text behind the icons.
 */
#include "panels/list_empty/content.h"

#include <gtest/gtest.h>

#include "keys/label.h"
#include "panels/list_empty/icons.h"

namespace {

using namespace panels::list_empty;

// Keeps the order of the buttons, so comparing the result with a list also checks which button
// comes first.
std::vector<std::string> ids(const StateSpec& s) {
  std::vector<std::string> out;
  for (const auto& b : s.buttons) out.push_back(b.id);
  return out;
}
// Gives the labels in the same order as ids(), so position n in both lists is the same button.
std::vector<std::string> labels(const StateSpec& s) {
  std::vector<std::string> out;
  for (const auto& b : s.buttons) out.push_back(b.label);
  return out;
}

// The common input of the tests in this file. Several values come back in the expected strings:
// 10000 as "up to 10,000 servers", 7 as "for 7 s" and the empty text as the body of the "No
// servers" case, so a change here means changing the tables too. game_icon, key_place and the key
// form fields keep their defaults until a test sets them.
Scene scene(SourceTab source) {
  Scene s;
  s.source = source;
  s.steam_app_id = 730;
  s.steam_limit = 10000;
  s.app_icon = "/assets/icons/icon64x64.png";
  s.key_page = "https://steamcommunity.com/dev/apikey";
  s.viewed_after_sec = 7;
  s.empty_text = "No servers from Steam.";
  return s;
}

// Compares the whole visible content for each row, so any change of wording in describe() has to
// be made in this table as well.
TEST(Content, EveryCaseWithItsIdIconTitleTextButtonsAndHint) {
  using Strings = std::vector<std::string>;
  // The shortcut names are asked from keys::label() and joined into the expected hints, so the
  // table holds whatever key names that function gives.
  const std::string refresh = keys::label("secondary-r");
  const std::string add = keys::label("secondary-n");
  const std::string find = keys::label("secondary-f");
  // One row of input and expected output. The button labels and ids are separate lists that must
  // have the same length and order, since they are compared with the same buttons.
  struct Case {
    EmptyKind kind;
    SourceTab source;
    std::string id;
    // Holds one of three things in this table: std::monostate for no icon, an ImageSpec with a
    // path and a size, or one of the drawn Icon values.
    IconSpec icon;
    bool danger;
    std::string title;
    // std::nullopt means that there is no text at all, which does not compare equal to an empty
    // string.
    std::optional<std::string> text;
    Strings buttons;
    Strings button_ids;
    std::optional<std::string> hint;
  };
  // Rows that share a kind show where the wording branches. Loading{1234} gives the hint "1,234
  // servers so far", while a count of 0 gives none. MastersFailed with 1 says "the master server"
  // and with 2 says "2 master servers". NoMatch with a query and filters says "Also on:" and
  // offers two buttons; with filters alone it says "On:" and offers only the reset; with neither
  // it still offers the reset, but has no text. The loading icon on Internet is empty because
  // scene() sets no game icon, while the other tabs use the app icon at 28.
  const Case cases[] = {
      {kind::Loading{1234},
       SourceTab::Internet,
       "empty-loading",
       std::monostate{},
       false,
       "Loading Counter-Strike 2 servers\u2026",
       "Asking Steam for up to 10,000 servers; each is pinged once the list is in.",
       {},
       {},
       "1,234 servers so far"},
      {kind::Loading{0},
       SourceTab::Masters,
       "empty-loading",
       ImageSpec{"/assets/icons/icon64x64.png", 28},
       false,
       "Loading the Masters list\u2026",
       std::nullopt,
       {},
       {},
       std::nullopt},
      {kind::Loading{5},
       SourceTab::History,
       "empty-loading",
       ImageSpec{"/assets/icons/icon64x64.png", 28},
       false,
       "Loading the History list\u2026",
       std::nullopt,
       {},
       {},
       "5 servers so far"},
      {kind::RateLimited{},
       SourceTab::Internet,
       "empty-steam-429",
       Icon::Clock,
       true,
       "Steam is rate limiting this IP",
       "Too many requests (HTTP 429). Wait a minute, then try again.",
       {"Try again"},
       {"empty-retry"},
       refresh + " refreshes too"},
      {kind::Failed{"Steam: timed out"},
       SourceTab::Internet,
       "empty-failed",
       Icon::Plug,
       true,
       "Could not load the list",
       "Steam: timed out",
       {"Try again"},
       {"empty-retry"},
       std::nullopt},
      {kind::MastersFailed{"Valve: refused", 1},
       SourceTab::Masters,
       "empty-masters-failed",
       Icon::Plug,
       true,
       "Could not load the master server",
       "Valve: refused",
       {"Retry", "Manage masters\u2026"},
       {"empty-retry", "empty-manage-masters"},
       std::nullopt},
      {kind::MastersFailed{"Valve: refused", 2},
       SourceTab::Masters,
       "empty-masters-failed",
       Icon::Plug,
       true,
       "Could not load 2 master servers",
       "Valve: refused",
       {"Retry", "Manage masters\u2026"},
       {"empty-retry", "empty-manage-masters"},
       std::nullopt},
      {kind::NoFavorites{},
       SourceTab::Favorites,
       "empty-favorites",
       Icon::Star,
       false,
       "No favorites yet",
       "Save the servers you run or play on to watch their players, ping and map.",
       {"Add server", "Browse Internet"},
       {"empty-add-server", "empty-browse-internet"},
       add + " adds a server \u00b7 on another tab, right-click a server \u2192 Add to favorites"},
      {kind::NoHistory{},
       SourceTab::History,
       "empty-history",
       Icon::Clock,
       false,
       "No history yet",
       "Servers you connect to or view show up here, newest first.",
       {"Go to Favorites"},
       {"empty-go-favorites"},
       "A server counts as viewed once it stays selected for 7 s"},
      {kind::NothingListed{},
       SourceTab::Internet,
       "empty-no-servers",
       Icon::ServerList,
       false,
       "No servers",
       "No servers from Steam.",
       {"Refresh"},
       {"empty-retry"},
       std::nullopt},
      {kind::NoMatch{"dust", {"Group Clan", "Ping under 50 ms"}},
       SourceTab::Favorites,
       "empty-no-match",
       Icon::Magnifier,
       false,
       "No servers match \u201cdust\u201d",
       "Also on: Group Clan \u00b7 Ping under 50 ms.",
       {"Clear filter", "Reset filters"},
       {"empty-clear-filter", "empty-reset-filters"},
       find + " edits the filter \u00b7 Esc clears it"},
      {kind::NoMatch{"dust", {}},
       SourceTab::Favorites,
       "empty-no-match",
       Icon::Magnifier,
       false,
       "No servers match \u201cdust\u201d",
       std::nullopt,
       {"Clear filter"},
       {"empty-clear-filter"},
       find + " edits the filter \u00b7 Esc clears it"},
      {kind::NoMatch{"", {"Not full"}},
       SourceTab::Masters,
       "empty-no-match",
       Icon::Magnifier,
       false,
       "No servers match the filters",
       "On: Not full.",
       {"Reset filters"},
       {"empty-reset-filters"},
       std::nullopt},
      {kind::NoMatch{"", {}},
       SourceTab::Masters,
       "empty-no-match",
       Icon::Magnifier,
       false,
       "No servers match the filters",
       std::nullopt,
       {"Reset filters"},
       {"empty-reset-filters"},
       std::nullopt},
  };
  for (const auto& c : cases) {
    const StateSpec s = describe(c.kind, scene(c.source));
    // The title is printed with a failure, since the loop runs the same checks for each row. Two
    // NoMatch rows can share a title, so the differing text or buttons tell them apart.
    SCOPED_TRACE(c.title);
    EXPECT_EQ(s.id, c.id);
    EXPECT_EQ(s.icon, c.icon);
    EXPECT_EQ(s.danger, c.danger);
    EXPECT_EQ(s.title, c.title);
    EXPECT_EQ(s.text, c.text);
    EXPECT_EQ(labels(s), c.buttons);
    EXPECT_EQ(ids(s), c.button_ids);
    EXPECT_EQ(s.hint, c.hint);
    // None of these kinds is about the Steam key, so the key field must stay away.
    EXPECT_FALSE(s.key_input);
  }
}

// Covers the button fields that the table above leaves out: shortcut, command and description.
TEST(Content, ButtonDetails) {
  const StateSpec fav = describe(kind::NoFavorites{}, scene(SourceTab::Favorites));
  EXPECT_EQ(fav.buttons[0].shortcut, keys::label("secondary-n"));
  EXPECT_EQ(fav.buttons[0].command, Command::AddServer);
  EXPECT_EQ(fav.buttons[1].command, Command::BrowseInternet);
  const StateSpec match = describe(kind::NoMatch{"x", {"Not full"}}, scene(SourceTab::Favorites));
  EXPECT_EQ(match.buttons[0].command, Command::ClearFilter);
  // The reset button carries a description when it stands second, beside "Clear filter". Without a
  // query it is the first and only button, and the check below expects no description.
  EXPECT_EQ(match.buttons[1].description, "Reset all filters");
  EXPECT_EQ(match.buttons[1].command, Command::ResetFilters);
  const StateSpec reset_only = describe(kind::NoMatch{"", {"Not full"}}, scene(SourceTab::Masters));
  EXPECT_EQ(reset_only.buttons[0].description, std::nullopt);
  Scene internet = scene(SourceTab::Internet);
  // With a game icon set, the Internet loading case shows it at 16. The table above covers the
  // same case without one, which gives no icon, not the app icon.
  internet.game_icon = "/cache/game-icons/730.png";
  EXPECT_EQ(describe(kind::Loading{0}, internet).icon,
            IconSpec(ImageSpec{"/cache/game-icons/730.png", 16}));
}

// Each row is described twice from one Scene, first with the key form closed and then open,
// because the buttons and the hint change completely between the two.
TEST(Content, KeyCasesNameTheStatusAndWhereTheKeyIsKept) {
  struct Case {
    EmptyKind kind;
    // Where a saved key would go. It changes the body text and the description of the save button.
    KeyPlace place;
    std::string id;
    std::string text;
    std::string open_label;
    std::string save_description;
  };
  // The keychain wording is taken from key_place_text() for the missing-key text and the save
  // descriptions. The rejected-key texts below spell out "the keychain" themselves.
  const std::string keychain = key_place_text(KeyPlace::Keychain);
  // SessionOnly differs from Memory in the body text, which adds that the key lasts for this
  // session only, but both share the save description "in memory". A rejected key names its status
  // when there is one, as in "HTTP 403"; SteamKeyRejected{} has none and falls back to "Steam
  // refused the saved Web API key".
  const Case cases[] = {
      {kind::SteamKeyMissing{}, KeyPlace::Keychain, "empty-steam-key",
       "The Internet list comes from Steam's Web API. Your key is stored only in " + keychain +
           " and used only to list servers.",
       "Paste key", "Save the Steam Web API key in " + keychain},
      {kind::SteamKeyMissing{}, KeyPlace::Memory, "empty-steam-key",
       "The Internet list comes from Steam's Web API. Your key is stored only in memory and "
       "used only to list servers.",
       "Paste key", "Save the Steam Web API key in memory"},
      {kind::SteamKeyMissing{}, KeyPlace::SessionOnly, "empty-steam-key",
       "The Internet list comes from Steam's Web API. No keychain is available, so your key is "
       "kept in memory for this session only and used only to list servers.",
       "Paste key", "Save the Steam Web API key in memory"},
      {kind::SteamKeyRejected{403}, KeyPlace::SessionOnly, "empty-steam-rejected",
       "Steam answered HTTP 403 for the saved Web API key: it may be mistyped or revoked. A new "
       "key replaces it in memory for this session only.",
       "Change key", "Save the Steam Web API key in memory"},
      {kind::SteamKeyRejected{401}, KeyPlace::Keychain, "empty-steam-rejected",
       "Steam answered HTTP 401 for the saved Web API key: it may be mistyped or revoked. A new "
       "key replaces it in the keychain.",
       "Change key", "Save the Steam Web API key in " + keychain},
      {kind::SteamKeyRejected{403}, KeyPlace::Memory, "empty-steam-rejected",
       "Steam answered HTTP 403 for the saved Web API key: it may be mistyped or revoked. A new "
       "key replaces it in memory.",
       "Change key", "Save the Steam Web API key in memory"},
      {kind::SteamKeyRejected{}, KeyPlace::Keychain, "empty-steam-rejected",
       "Steam refused the saved Web API key: it may be mistyped or revoked. A new key replaces "
       "it in the keychain.",
       "Change key", "Save the Steam Web API key in " + keychain},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A new Scene for each row, so the form opened at the end of one row is closed again at the
    // start of the next.
    Scene sc = scene(SourceTab::Internet);
    sc.key_place = c.place;
    const StateSpec closed = describe(c.kind, sc);
    EXPECT_EQ(closed.id, c.id);
    EXPECT_EQ(closed.icon, IconSpec(Icon::Key));
    // A missing key is a normal first step and is not marked as danger; a rejected one is.
    EXPECT_EQ(closed.danger, c.id == "empty-steam-rejected");
    EXPECT_EQ(closed.text, c.text);
    EXPECT_EQ(ids(closed), (std::vector<std::string>{"empty-key-open", "empty-key-get"}));
    EXPECT_EQ(closed.buttons[0].label, c.open_label);
    EXPECT_EQ(closed.buttons[0].description,
              c.open_label + ": type or paste the Steam Web API key");
    // Of the two buttons, the one that opens the form is checked for tracks_focus.
    EXPECT_TRUE(closed.buttons[0].tracks_focus);
    EXPECT_EQ(closed.buttons[1].glyph, "\u2197");
    EXPECT_EQ(closed.buttons[1].tooltip, "https://steamcommunity.com/dev/apikey");
    EXPECT_EQ(closed.hint, std::nullopt);
    EXPECT_FALSE(closed.key_input);

    // Only this flag changes, so each difference checked below comes from opening the form.
    sc.key_form_open = true;
    const StateSpec open = describe(c.kind, sc);
    EXPECT_TRUE(open.key_input);
    EXPECT_EQ(labels(open), (std::vector<std::string>{"Save key", "Cancel"}));
    EXPECT_EQ(ids(open), (std::vector<std::string>{"empty-key-save", "empty-key-cancel"}));
    EXPECT_EQ(open.buttons[0].description, c.save_description);
    EXPECT_FALSE(open.buttons[0].disabled);
    EXPECT_EQ(open.hint,
              "Get one at steamcommunity.com/dev/apikey (32 characters). Enter saves it.");
    // No key_error was set in the Scene, so the open form has no error line.
    EXPECT_EQ(open.error_line, std::nullopt);
  }
}

// The same error moves with the form: closed, it takes the place of the hint; open, it goes to
// error_line, where the hint can stay beside it.
TEST(Content, KeyFormWhileSavingAndAfterAnError) {
  Scene sc = scene(SourceTab::Internet);
  sc.key_error = "The keychain call did not finish";
  const StateSpec closed = describe(kind::SteamKeyMissing{}, sc);
  EXPECT_EQ(closed.hint, "The keychain call did not finish");
  sc.key_form_open = true;
  sc.key_saving = true;
  const StateSpec open = describe(kind::SteamKeyMissing{}, sc);
  EXPECT_EQ(open.error_line, "The keychain call did not finish");
  EXPECT_EQ(open.buttons[0].label, "Saving\u2026");
  // While saving, the button keeps its SaveKey command and its place, and is blocked through
  // disabled alone.
  EXPECT_TRUE(open.buttons[0].disabled);
  EXPECT_EQ(open.buttons[0].command, Command::SaveKey);
  EXPECT_EQ(open.buttons[1].command, Command::CancelKeyForm);
}

// One icon is compared in full, which fixes the wrapper, the stroke settings and the line breaks.
// The others are checked for the start and end of the document.
TEST(Content, IconsAreWholeSvgDocuments) {
  const std::string& magnifier = icon_svg(Icon::Magnifier);
  EXPECT_EQ(magnifier,
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" "
            "viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"currentColor\" "
            "stroke-width=\"1.5\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n"
            "  <circle cx=\"10.5\" cy=\"10.5\" r=\"6\"/>\n"
            "  <path d=\"M15 15 20 20\"/>\n"
            "</svg>\n");
  for (Icon icon : {Icon::Plug, Icon::Key, Icon::Clock, Icon::Star, Icon::ServerList}) {
    const std::string& svg = icon_svg(icon);
    EXPECT_TRUE(svg.starts_with("<svg ")) << svg;
    EXPECT_TRUE(svg.ends_with("</svg>\n")) << svg;
    // Catches an icon that falls through to the magnifier's drawing.
    EXPECT_NE(svg, magnifier);
  }
}

}  // namespace
