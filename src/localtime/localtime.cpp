/*
 * Turns an age or a moment into a short English text, either as elapsed time in one rounded unit
 * or as a clock time in the local zone.
 */
#include "localtime/localtime.h"

#include <time.h>

#include <cstdio>

namespace local_time {

std::string ago(std::int64_t seconds) {
  if (seconds < 60) return "just now";
  if (seconds < 3600) return std::to_string(seconds / 60) + " min ago";
  // Hours run to 48, so 90000 seconds give "25 h ago" and the days start at 2, which needs no
  // singular.
  if (seconds < 172800) return std::to_string(seconds / 3600) + " h ago";
  return std::to_string(seconds / 86400) + " days ago";
}

std::string updated(std::chrono::system_clock::time_point at,
                    std::chrono::system_clock::time_point now, bool clock) {
  using std::chrono::duration_cast;
  using std::chrono::seconds;
  if (!clock) {
    const auto elapsed = at > now ? 0 : duration_cast<seconds>(now - at).count();
    return "updated " + ago(elapsed);
  }
  auto since_epoch = duration_cast<seconds>(at.time_since_epoch()).count();
  // A moment before 1970 is shown as the epoch itself.
  if (since_epoch < 0) since_epoch = 0;
  const time_t t = static_cast<time_t>(since_epoch);
  struct tm local {};
  // Fills the caller's struct, unlike localtime, whose shared buffer another thread could
  // overwrite.
  localtime_r(&t, &local);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return std::string("updated ") + text;
}

}  // namespace local_time
