/*
 * Checks sample palette colours by name or channel, including the alpha of the translucent ones.
 */
#include <gtest/gtest.h>

#include "kit/style/palette.h"

TEST(Palette, ColoursReadAsTheKitWritesThem) {
  using namespace kit::style::palette;
  EXPECT_EQ(kText.name(), "#fafafa");
  EXPECT_EQ(kHairline.alpha(), 0x1A);
  EXPECT_EQ(kHairline.red(), 0xFF);
  EXPECT_EQ(kFieldFill.alpha(), 0x0B);
  EXPECT_EQ(kWindow.alpha(), 255);
}
