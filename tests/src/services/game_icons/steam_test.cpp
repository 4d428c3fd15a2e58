/*
 * Exercises the Steam icon helpers directly, with no server involved: the GetApps address, the
 * parsing of its answer, the cropping of the badge and the choice of base addresses. Badge images
 * are painted in memory, encoded by png_of, passed through crop_badge and decoded again, so the
 * checks see real PNG bytes on both sides. The base address comes from an environment variable,
 * which the last test sets in one scope at a time.
 */
#include "services/game_icons/steam.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "run.h"
#include "support/env_var.h"

namespace {

using icons_test::hash_of;
using services::game_icons::App;
using services::game_icons::apps_url;
using services::game_icons::crop_badge;
using services::game_icons::parse_apps;

// The number in the brackets (percent-encoded as %5B and %5D) is the place in the list, not the
// app id: 730 is at 0 when alone and at 1 behind 10.
TEST(SteamIcons, GetAppsAddressCountsPositionsFromZero) {
  EXPECT_EQ(apps_url("http://h", {730}),
            "http://h/ICommunityService/GetApps/v1/?appids%5B0%5D=730");
  EXPECT_EQ(apps_url("http://h", {10, 730}),
            "http://h/ICommunityService/GetApps/v1/?appids%5B0%5D=10&appids%5B1%5D=730");
}

TEST(SteamIcons, ParsesAnswersStrictly) {
  const std::string a = hash_of('a');
  const std::string upper = hash_of('F');
  struct Case {
    std::string body;
    std::vector<App> apps;
    std::string error;  // prefix, when it fails
  };
  // Two kinds of bad input are kept apart. An app whose icon is absent, null or no proper hash (a
  // letter that is no hex digit, or one character short) is left out and the answer still parses.
  // A wrong structure fails the whole answer: a missing field, a negative or repeated appid, or
  // text after the JSON. Upper-case hashes pass and keep their case.
  const std::vector<Case> cases = {
      {R"({"response":{"apps":[{"appid":10,"icon":")" + a +
           R"(","name":"x"},{"appid":20,"icon":")" + upper + R"("}]}})",
       {{10, a}, {20, upper}},
       ""},
      {R"({"response":{}})", {}, ""},
      {R"({"response":{"apps":[{"appid":1},{"appid":2,"icon":null},{"appid":3,"icon":""},)"
       R"({"appid":4,"icon":")" +
           hash_of('g') + R"("},{"appid":5,"icon":")" + a.substr(1) + R"("}]}})",
       {},
       ""},
      {R"({"other":1})", {}, "unexpected answer from Steam: missing field `response`"},
      {R"({"response":{"apps":[{"icon":")" + a + R"("}]}})",
       {},
       "unexpected answer from Steam: missing field `appid`"},
      {R"({"response":{"apps":[{"appid":-1}]}})", {}, "unexpected answer from Steam: invalid type"},
      {R"({"response":{"apps":[{"appid":1,"appid":2}]}})", {}, "unexpected answer from Steam: "},
      {R"({"response":[]})",
       {},
       "unexpected answer from Steam: invalid type: sequence, expected struct Response"},
      {R"({"response":{}} x)", {}, "unexpected answer from Steam: "},
  };
  for (const auto& c : cases) {
    auto parsed = parse_apps(c.body);
    if (c.error.empty()) {
      ASSERT_TRUE(parsed.ok()) << c.body << ": " << parsed.error().text;
      EXPECT_EQ(*parsed, c.apps) << c.body;
    } else {
      // Stops here if the parse succeeded, since the next line reads error().
      ASSERT_FALSE(parsed.ok()) << c.body;
      EXPECT_TRUE(parsed.error().text.starts_with(c.error)) << parsed.error().text;
    }
  }
}

std::string png_of(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

QImage decode(const std::string& png) {
  // Converts to one fixed pixel format, so the colour checks don't depend on the format the PNG
  // reader picks.
  return QImage::fromData(QByteArray::fromStdString(png), "PNG")
      .convertToFormat(QImage::Format_RGBA8888);
}

QImage canvas(int w, int h) {
  QImage image(w, h, QImage::Format_RGBA8888);
  // A new QImage has uninitialised pixels; without the fill the visible box would be random.
  image.fill(Qt::transparent);
  return image;
}

TEST(SteamIcons, BadgeIsCroppedToASquareAroundItsVisiblePixels) {
  QImage wide = canvas(64, 64);
  for (int y = 10; y < 40; ++y) {
    for (int x = 4; x < 44; ++x) wide.setPixelColor(x, y, QColor(200, 10, 10, 255));
  }
  wide.setPixelColor(60, 60, QColor(255, 255, 255, 16));  // faint: does not widen the box
  auto cropped = crop_badge(png_of(wide));
  ASSERT_TRUE(cropped.ok()) << cropped.error().text;
  QImage out = decode(*cropped);
  ASSERT_EQ(out.size(), QSize(40, 40));
  // The visible box is x 4 to 43 and y 10 to 39, so 40 by 30. The square takes the longer side,
  // 40, and the 10 spare rows are split 5 above and 5 below: colour fills rows 5 to 34.
  EXPECT_EQ(out.pixelColor(0, 4).alpha(), 0);
  EXPECT_EQ(out.pixelColor(0, 5), QColor(200, 10, 10, 255));
  EXPECT_EQ(out.pixelColor(39, 34), QColor(200, 10, 10, 255));
  EXPECT_EQ(out.pixelColor(39, 35).alpha(), 0);

  // An odd spare: 31 by 30 becomes 31 by 31, and the one extra row goes to the bottom, leaving row
  // 30 clear.
  QImage tall = canvas(31, 30);
  tall.fill(QColor(0, 0, 255, 128));
  out = decode(*crop_badge(png_of(tall)));
  ASSERT_EQ(out.size(), QSize(31, 31));
  EXPECT_EQ(out.pixelColor(0, 0), QColor(0, 0, 255, 128));  // blended onto clear: unchanged
  EXPECT_EQ(out.pixelColor(0, 30).alpha(), 0);
}

TEST(SteamIcons, BadgeRefusals) {
  EXPECT_TRUE(crop_badge(png_of(canvas(256, 256).copy())).error().text == "empty badge");
  // One pixel over the limit in one direction is enough to be refused; 256 by 256 below is still
  // accepted.
  QImage big = canvas(257, 1);
  big.fill(Qt::red);
  EXPECT_EQ(crop_badge(png_of(big)).error().text, "badge too large");
  QImage ok = canvas(256, 256);
  ok.fill(Qt::red);
  EXPECT_TRUE(crop_badge(png_of(ok)).ok());
  EXPECT_TRUE(crop_badge("GIF89a....").error().text.starts_with("not a PNG: "));
  EXPECT_TRUE(crop_badge("").error().text.starts_with("not a PNG: "));
}

}  // namespace

namespace {

TEST(SteamIcons, OnlyALoopbackBaseMayStandInForSteam) {
  using services::game_icons::Bases;
  {
    test_support::EnvVar unset("QLM_STEAM_ICONS_BASE", nullptr);
    EXPECT_EQ(Bases::from_env()->web_api, Bases::public_steam().web_api);
  }
  {
    // The trailing slash is dropped, so paths can be appended directly, and the one base serves
    // the store CDN too.
    test_support::EnvVar loopback("QLM_STEAM_ICONS_BASE", "http://127.0.0.1:5/");
    auto bases = Bases::from_env();
    ASSERT_TRUE(bases.ok());
    EXPECT_EQ(bases->store_cdn, "http://127.0.0.1:5");
  }
  // Each of these breaks one condition: a host that is not loopback, https instead of http, and a
  // user name before the host.
  for (const char* other :
       {"http://198.51.100.7:80", "https://127.0.0.1:5", "http://user@127.0.0.1:5"}) {
    test_support::EnvVar base("QLM_STEAM_ICONS_BASE", other);
    EXPECT_FALSE(Bases::from_env().ok()) << other;
  }
}

}  // namespace
