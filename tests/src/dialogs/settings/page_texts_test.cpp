/*
 * Checks the wording that the Settings dialog puts around its rows: labels, help, page intros, the
 * footer and the notes. The text functions are called directly, without building a dialog.
 */
#include "dialogs/settings/page_texts.h"

#include <gtest/gtest.h>

#include "spec_of.h"

#include <algorithm>

#include "dialogs/settings/settings_dialog.h"

namespace {

using namespace dialogs::settings;

TEST(SettingsPageTexts, FieldLabelsNameTheUnit) {
  const std::pair<const char*, const char*> cases[] = {
      {"queryTimeoutMs", "Query timeout, milliseconds"},
      {"refreshIntervalSec", "Refresh Favorites every, seconds"},
      {"logLines", "Log lines kept per server, lines"},
      {"port", "Log listener port, "},
  };
  for (auto [key, label] : cases) EXPECT_EQ(field_label(spec_of(key)), label);
}

TEST(SettingsPageTexts, HelpNamesTheAllowedRange) {
  const auto& spec = spec_of("port");
  // The allowed ports are not one span: 0 stands apart from 1,024 to 65,535, and the help has to
  // name both.
  EXPECT_EQ(number_help(spec), std::string(spec.help) + " Allowed: 0 or 1,024\u201365,535.");
}

TEST(SettingsPageTexts, SwitchHelpNamesThePlatformsRefreshShortcut) {
  const auto& spec =
      *std::find_if(persist::settings::TOGGLES.begin(), persist::settings::TOGGLES.end(),
                    [](const auto& t) { return t.key == "autoRefresh"; });
  // The label style is passed in, so both spellings are checked on whichever platform runs the
  // test.
  EXPECT_EQ(toggle_help(spec, keys::LabelStyle::Glyphs),
            "Off: only Refresh (\u2318R / F5) queries the servers.");
  EXPECT_EQ(toggle_help(spec, keys::LabelStyle::Words),
            "Off: only Refresh (Ctrl+R / F5) queries the servers.");
  const auto& other = persist::settings::TOGGLES[1];
  EXPECT_EQ(toggle_help(other, keys::LabelStyle::Words), other.help);
}

TEST(SettingsPageTexts, EveryPageButAppearanceHasAnIntro) {
  for (std::uint8_t p = 0; p < kPageCount; ++p)
    EXPECT_EQ(page_intro(p).empty(), p == kAppearancePage) << int(p);
  // A number past the last page gives an empty intro.
  EXPECT_TRUE(page_intro(7).empty());
  EXPECT_EQ(footer_text(),
            "Saved in settings-native.json in the config folder \u00B7 Enter saves \u00B7 Esc "
            "cancels");
}

TEST(SettingsPageTexts, NotesOnlyWhereTheyApply) {
  // Stopping still counts as running, so page 3 warns. The true flag brings the note on page 4;
  // the false one adds a second note to the one that page 5 shows in either case.
  NoteInputs busy{ListenerState::Stopping, 27015, true, false};
  for (std::uint8_t p : {0, 1, 2, 6}) EXPECT_TRUE(page_notes(p, busy).empty()) << int(p);
  EXPECT_EQ(page_notes(3, busy).size(), 1u);
  EXPECT_NE(page_notes(3, busy)[0].find("port 27015."), std::string::npos);
  EXPECT_EQ(page_notes(4, busy).size(), 1u);
  EXPECT_EQ(page_notes(5, busy).size(), 2u);
  const NoteInputs quiet{};
  EXPECT_TRUE(page_notes(3, quiet).empty());
  EXPECT_TRUE(page_notes(4, quiet).empty());
  EXPECT_EQ(page_notes(5, quiet).size(), 1u);
}

}  // namespace
