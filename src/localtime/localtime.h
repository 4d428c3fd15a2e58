#pragma once

// The namespace cannot be "localtime": that is the C library function of <time.h>.

#include <chrono>
#include <cstdint>
#include <string>

namespace local_time {

// The age of something `seconds` old: "just now" (under a minute, or negative), "{} min ago",
// "{} h ago" (under 48 hours), "{} days ago". Whole units, rounded down.
std::string ago(std::int64_t seconds);

// "updated {}": with `clock` off the age of `at` at `now` (a moment after `now` counts as
// just now); with `clock` on the local time of `at` as HH:MM:SS.
std::string updated(std::chrono::system_clock::time_point at,
                    std::chrono::system_clock::time_point now, bool clock);

}  // namespace local_time
