/*
 * Checks flag lookup against the icons in the source tree's assets: which codes have a picture,
 * that repeated and concurrent calls give the same one, and that a null icon set gives none.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <thread>
#include <vector>

#include "app/country_flags.h"

namespace {

std::shared_ptr<const icons::Icons> shipped() {
  return std::make_shared<const icons::Icons>(
      icons::Icons::load_from(std::filesystem::path(TARVIK_SOURCE_DIR) / "assets"));
}

TEST(CountryFlags, EachCodeIsDecodedOnceAndGivenAgain) {
  app::CountryFlags flags(shipped());
  struct Case {
    const char* code;
    bool has_flag;
  };
  // Codes in upper case or of the wrong length must miss, as must a well-formed code without a
  // flag.
  for (const Case& c : {Case{"de", true}, Case{"us", true}, Case{"zz", false}, Case{"DE", false},
                        Case{"d", false}, Case{"deu", false}, Case{"", false}}) {
    SCOPED_TRACE(c.code);
    const auto first = flags.flag(c.code);
    EXPECT_EQ(first != nullptr, c.has_flag);
    if (first) {
      EXPECT_FALSE(first->isNull());
    }
    EXPECT_EQ(flags.flag(c.code), first);  // the same picture, not a second decoding
  }
}

TEST(CountryFlags, ThreadsAskingAtOnceGetTheSamePicture) {
  app::CountryFlags flags(shipped());
  const char* codes[] = {"de", "fr", "ro", "nl", "zz"};
  std::vector<std::vector<model::list::FlagImage>> seen(8);
  std::vector<std::thread> threads;
  // seen has its full size before the first thread starts, and each thread fills only its own
  // vector, so no lock is needed.
  for (auto& out : seen) {
    threads.emplace_back([&flags, &codes, &out] {
      for (int round = 0; round < 200; ++round) {
        for (const char* code : codes) out.push_back(flags.flag(code));
      }
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& out : seen) {
    // Results were pushed in the order of codes, so index 7 belongs to codes[2], "ro".
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], flags.flag(codes[i % 5]));
  }
  EXPECT_EQ(flags.flag("zz"), nullptr);
}

TEST(CountryFlags, WithoutIconsThereAreNoFlags) {
  app::CountryFlags flags(nullptr);
  EXPECT_EQ(flags.flag("de"), nullptr);
}

}  // namespace
