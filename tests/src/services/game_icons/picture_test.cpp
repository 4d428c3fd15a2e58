#include "services/game_icons/picture.h"

#include <gtest/gtest.h>

#include <QColor>

#include "fakes/temp_folder.h"
#include "services/game_icons/cache.h"
#include "support/icon_bytes.h"

namespace {

namespace fs = std::filesystem;
using services::game_icons::load_icon;
using services::game_icons::save_icon;
using test_support::claiming;
using test_support::jpeg_of;

struct Case {
  const char* name;
  std::string bytes;
  bool saved;  // save_icon keeps it
  bool drawn;  // load_icon gives a picture of the asked size
};

// What reaches the cache and what is read from it: a picture that declares a huge size is
// refused from its header, whatever its scan mode, and is never decoded.
TEST(GameIconPicture, PicturesAreCheckedBeforeTheyAreDecoded) {
  const QColor orange(250, 180, 20);
  const std::string good = jpeg_of(orange, 32);
  const std::vector<Case> cases = {
      {"good", good, true, true},
      {"progressive", jpeg_of(orange, 32, true), true, true},
      {"huge", claiming(jpeg_of(orange, 16), 5700, 5700), false, false},
      {"huge-progressive", claiming(jpeg_of(orange, 16, true), 5700, 5700), false, false},
      {"wide", claiming(jpeg_of(orange, 16), 257, 16), false, false},
      {"at-limit", claiming(jpeg_of(orange, 16), 256, 256), true, true},
      {"truncated", good.substr(0, good.size() / 2), true, false},
      {"header-only", good.substr(0, 20), true, false},
      {"not-a-picture", std::string("\xFF\xD8\xFF") + std::string(40, 'x'), true, false},
  };
  fakes::TempFolder dir;
  std::uint32_t app = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.empty());
    ASSERT_LT(c.bytes.size(), 2048u);
    const std::string hash(40, 'a');
    auto saved = save_icon(dir.path(), ++app, hash, c.bytes);
    EXPECT_EQ(saved.ok(), c.saved);
    const fs::path file = dir / (std::to_string(app) + "-" + hash + ".jpg");
    if (!saved.ok()) {
      EXPECT_EQ(saved.error(), "icon too large");
    }
    if (!c.saved) {
      EXPECT_FALSE(fs::exists(file));
      // As if an earlier run had kept it: reading it refuses it and drops the file.
      dir.write(file.filename().string(), c.bytes);
    }
    auto picture = load_icon(file, QSize(16, 16));
    EXPECT_EQ(picture.ok(), c.drawn);
    if (picture) {
      EXPECT_EQ(picture->size(), QSize(16, 16));
      EXPECT_TRUE(fs::exists(file));
    } else {
      EXPECT_FALSE(fs::exists(file));
    }
  }
  // The picture is decoded straight to the drawn size, in its colours.
  dir.write("plain.jpg", good);
  auto picture = load_icon(dir / "plain.jpg", QSize(16, 16));
  ASSERT_TRUE(picture.ok());
  EXPECT_NEAR(picture->pixelColor(8, 8).red(), 250, 3);
  EXPECT_NEAR(picture->pixelColor(8, 8).green(), 180, 3);
  EXPECT_FALSE(load_icon(dir / "missing.jpg", QSize(16, 16)).ok());
}

}  // namespace
