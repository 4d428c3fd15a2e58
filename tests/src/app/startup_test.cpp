/*
 * Checks what the program settles at startup: window size, history file, background mode, session
 * bus message, fonts, allocator and version strings. Window size and history path are tested
 * twice, first with values passed in, then through overloads that read the process environment.
 * The environment is shared by the tests of one process, so the tests that set a variable also
 * unset it before they end.
 */
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <cmath>
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "app/startup.h"
#include "app/status_texts.h"
#include "app_fixture.h"
#include "services/game_icons/steam.h"
#include "services/update/policy.h"

namespace {

using app::window_size;

TEST(WindowSize, ParsedWithMinimumsAndDefaults) {
  struct Case {
    const char* value;
    QSize size;
  };
  const QSize def(1360, 860);
  // Each side is rounded and raised to its minimum on its own: 1280.4x800.6 gives 1280 by 801, and
  // 2000x500 keeps its width while the height rises to 600. Text that does not parse as two sides
  // gives the whole default, not a mix of the two.
  const Case cases[] = {
      {"1280x800", {1280, 800}},
      {" 1280 x 800 ", {1280, 800}},
      {"800x500", {960, 600}},
      {"2000x500", {2000, 600}},
      {"1280.4x800.6", {1280, 801}},
      {"1.5e3x7e2", {1500, 700}},
      {"+1280x+800", {1280, 800}},
      {"-5x-5", {960, 600}},
      {"1280X800", def},
      {"1280", def},
      {"x800", def},
      {"wide1280x800", def},
      {"1280x800x2", def},
      {"1280x+-800", def},
      {"", def},
      // not a number: the minimum of that side
      {"NaNx800", {960, 800}},
      {"1280xnan", {1280, 600}},
      {"-nanx+nan", {960, 600}},
      // infinite or absurdly large: the default instead of a broken window
      {"infx800", def},
      {"1280xinf", def},
      {"1e30x800", def},
      {"1280x99999", def},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(window_size(std::string(c.value)), c.size) << c.value;
  }
  EXPECT_EQ(window_size(std::nullopt), def);
}

TEST(SessionBusNote, SaysHowTheBusFailed) {
  using Bus = qlm_core::keychain::SecretServiceStore::Bus;
  // The tail ends in a newline, so a note is a finished line. The last three states below expect
  // an empty string, without even the tail.
  const std::string tail =
      ": no keychain is available, keys and passwords are kept for this session only\n";
  const std::pair<Bus, std::string> cases[] = {
      {Bus::Silent, "[keychain] the session bus did not answer within 3 s" + tail},
      {Bus::Closed, "[keychain] the session bus closed the connection" + tail},
      {Bus::Garbled,
       "[keychain] the session bus answered in something other than the bus protocol" + tail},
      {Bus::Refused, "[keychain] the session bus refused the login" + tail},
      {Bus::Invalid, "[keychain] the session bus address is not valid" + tail},
      {Bus::Absent, "[keychain] the session bus has nothing listening at its address" + tail},
      {Bus::ErrorReply, "[keychain] the session bus answered a call with an error" + tail},
      {Bus::WrongReply,
       "[keychain] the session bus answered a call with a reply of the wrong type" + tail},
      {Bus::Unnamed, ""},
      {Bus::Service, ""},
      {Bus::NoService, ""},
  };
  for (const auto& [bus, note] : cases) EXPECT_EQ(app::session_bus_note(bus), note);
}

TEST(WindowSize, InvalidUtf8CountsAsUnset) {
  setenv("QLM_WINDOW_SIZE", "1280x800", 1);
  EXPECT_EQ(window_size(), QSize(1280, 800));
  // The hex escape ends at the x, which is no hex digit, so the value is 1280, the byte 0xFF, then
  // x800. That byte cannot occur in UTF-8.
  setenv("QLM_WINDOW_SIZE", "1280\xffx800", 1);
  EXPECT_EQ(window_size(), QSize(1360, 860));
  unsetenv("QLM_WINDOW_SIZE");
}

TEST(HistoryPath, OffForPerfRunsAndNoHistory) {
  const std::filesystem::path dir = "/cfg";
  using O = std::optional<std::string>;
  EXPECT_EQ(app::history_path(dir, std::nullopt, std::nullopt), dir / "history.sqlite");
  // An empty perf file name counts as unset and keeps the history, whereas the no-history switch
  // works by presence: even an empty value or 0 turns it off.
  EXPECT_EQ(app::history_path(dir, O(""), std::nullopt), dir / "history.sqlite");
  EXPECT_EQ(app::history_path(dir, O("perf.jsonl"), std::nullopt), std::nullopt);
  EXPECT_EQ(app::history_path(dir, std::nullopt, O("")), std::nullopt);
  EXPECT_EQ(app::history_path(dir, std::nullopt, O("0")), std::nullopt);

  // With a perf file set, the path would be empty anyway and the checks below would prove nothing
  // about the other variable.
  unsetenv("QLM_PERF_FILE");
  setenv("QLM_NO_HISTORY", "\xfe", 1);  // present, whatever its bytes: off
  EXPECT_EQ(app::history_path(dir), std::nullopt);
  setenv("QLM_NO_HISTORY", "", 1);
  EXPECT_EQ(app::history_path(dir), std::nullopt);
  unsetenv("QLM_NO_HISTORY");
}

TEST(Background, OnlyExactlyOne) {
  // Both 01 and a padded 1 would pass if the value were read as a number, so they pin an exact
  // text match.
  for (const char* value : {"true", "01", "", " 1"}) {
    setenv("QLM_BACKGROUND", value, 1);
    EXPECT_FALSE(app::background_start()) << value;
  }
  setenv("QLM_BACKGROUND", "1", 1);
  EXPECT_TRUE(app::background_start());
  unsetenv("QLM_BACKGROUND");
  EXPECT_FALSE(app::background_start());
}

TEST(Fonts, SevenEmbeddedFacesRegister) {
  // QFontDatabase needs a running QGuiApplication, so this comes before any font is registered.
  test_app();
  auto files = app::embedded_fonts();
  EXPECT_EQ(files.size(), 7u);
  EXPECT_EQ(app::register_fonts(files), std::nullopt);
  EXPECT_TRUE(QFontDatabase::families().contains("Geist"));
  EXPECT_TRUE(QFontDatabase::families().contains("Geist Mono"));
  auto error = app::register_fonts({":/fonts/Missing.ttf"});
  // An empty result means success; the assert stops the test before the next line would
  // dereference it.
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("Missing.ttf"), std::string::npos);
}

}  // namespace

// AddressSanitizer brings its own allocator, which glibc's figures do not see.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
// A freed large block must not raise the size from which blocks get pages of their own:
// a block just over the threshold is still mapped on its own after a much larger one is freed.
TEST(Allocator, LargeBlocksStayMappedAfterALargeFree) {
  // By default glibc raises its mapping threshold to the size of a mapped block when that is
  // freed. After the 8 MiB block below, a smaller one would then come from the heap, so the tuning
  // must come first.
  app::tune_allocator();
  void* large = std::malloc(8 << 20);
  // The volatile write keeps the compiler from dropping the malloc and free pair as unused.
  static_cast<volatile char*>(large)[0] = 1;
  std::free(large);
  // hblkhd counts the bytes in separately mapped blocks. It is read after the large block is
  // freed, so that block does not distort the baseline.
  const auto mapped_before = mallinfo2().hblkhd;
  void* block = std::malloc(app::kLargeBlockBytes + 4096);
  static_cast<volatile char*>(block)[0] = 1;
  const auto mapped_after = mallinfo2().hblkhd;
  std::free(block);
  // At least, not equal: a mapping also holds the block's header and is rounded up to whole pages.
  // A heap block would leave the figure unchanged and fail here.
  EXPECT_GE(mapped_after, mapped_before + app::kLargeBlockBytes);
}
#endif

namespace {

// Every place that names the program's version names the same one.
TEST(Version, OneVersionEverywhere) {
  EXPECT_STREQ(app::kVersion, TARVIK_VERSION);
  // The right side is built from kVersion, so equality shows that the icon service's own string
  // carries the same version.
  EXPECT_EQ(services::game_icons::user_agent(), services::update::user_agent(app::kVersion));
}

}  // namespace
