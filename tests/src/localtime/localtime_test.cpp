/*
 * Pins down the texts for an age in seconds and for the moment of an update, shown either as an
 * age or as a local clock time. The clock test sets TZ itself, so its result does not hang on the
 * machine's zone.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "localtime/localtime.h"

namespace {

TEST(Ago, AgeTexts) {
  struct Case {
    std::int64_t seconds;
    const char* text;
  };
  // Remainders are dropped: 3599 / 60 gives 59 min. Hours run on to 47, since days start at 172800
  // s, which is 48 h.
  const Case cases[] = {
      {-5, "just now"},
      {0, "just now"},
      {59, "just now"},
      {60, "1 min ago"},
      {3599, "59 min ago"},
      {3600, "1 h ago"},
      {47 * 3600, "47 h ago"},
      {172799, "47 h ago"},
      {172800, "2 days ago"},
      {71 * 3600, "2 days ago"},
      {30 * 86400 + 5, "30 days ago"},
  };
  for (const auto& c : cases) EXPECT_EQ(local_time::ago(c.seconds), c.text) << c.seconds;
}

TEST(Updated, AgeWithTheClockOff) {
  const auto now = std::chrono::system_clock::now();
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  EXPECT_EQ(local_time::updated(now - seconds(185), now, false), "updated 3 min ago");
  // 59999 ms is cut to 59 s; rounding it to 60 would give a minute.
  EXPECT_EQ(local_time::updated(now - milliseconds(59999), now, false), "updated just now");
  EXPECT_EQ(local_time::updated(now + seconds(10), now, false), "updated just now");
}

TEST(Updated, LocalClockTimeWithTheClockOn) {
  // A fixed zone makes the local time known.
  setenv("TZ", "UTC", 1);
  tzset();
  const auto at =
      std::chrono::system_clock::time_point(std::chrono::seconds(9 * 3600 + 5 * 60 + 7));
  EXPECT_EQ(local_time::updated(at, at, true), "updated 09:05:07");
  // -100 s would be 23:58:20 on the day before, but a time before the epoch is shown as 00:00:00.
  const auto before_epoch = std::chrono::system_clock::time_point(std::chrono::seconds(-100));
  EXPECT_EQ(local_time::updated(before_epoch, at, true), "updated 00:00:00");
  // POSIX counts offsets west of UTC as positive, so the minus sign means ahead: 09:05:07 becomes
  // 11:05:07.
  setenv("TZ", "UTC-2", 1);  // two hours east
  tzset();
  EXPECT_EQ(local_time::updated(at, at, true), "updated 11:05:07");
}

}  // namespace
