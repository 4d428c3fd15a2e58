#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Qt code includes these types too; its "slots" keyword macro would swallow the field names.
#pragma push_macro("slots")
#undef slots

namespace qlm_core::history {

// One refresh of one server.
struct Sample {
  std::string address;
  std::int64_t t = 0;
  std::optional<double> ping;
  std::uint32_t players = 0;
  std::uint32_t bots = 0;
  std::uint32_t slots = 0;
};

struct RecordCounts {
  std::size_t stored = 0;
  std::size_t skipped = 0;
  bool operator==(const RecordCounts&) const = default;
};

// The result of one maintenance pass.
struct Maintenance {
  std::uint64_t rows_5m = 0;
  std::uint64_t rows_1h = 0;
  std::uint64_t deleted = 0;
  bool caught_up = true;
};

enum class Range : std::uint8_t { Day = 0, Week = 1, Month = 2, Year = 3 };
enum class Step : std::uint8_t { FiveMinutes = 0, Hour = 1, Day = 2 };

// Any byte other than the first three ranges is a year.
inline Range range_from_byte(std::uint8_t b) {
  return b <= 2 ? static_cast<Range>(b) : Range::Year;
}
std::int64_t step_seconds(Step step);

struct Point {
  std::int64_t t = 0;
  std::uint32_t samples = 0;
  std::optional<double> ping_avg;
  std::optional<double> ping_min;
  std::optional<double> ping_max;
  std::optional<double> players_avg;
  std::optional<std::uint32_t> players_max;
  std::optional<std::uint32_t> slots;
  bool operator==(const Point&) const = default;
};

struct Series {
  std::vector<Point> points;
  std::int64_t start = 0;
  std::int64_t end = 0;
  Step step = Step::FiveMinutes;
};

struct MapChange {
  std::int64_t t = 0;
  std::string map;
  std::optional<std::int64_t> lasted;
  bool operator==(const MapChange&) const = default;
};

namespace rollup {
// One contribution to a bucket row; absent optionals are written as NULL.
struct Agg {
  std::int64_t ping_n = 0;
  std::int64_t ping_sum = 0;
  std::optional<std::int64_t> ping_min;
  std::optional<std::int64_t> ping_max;
  std::int64_t pl_n = 0;
  std::int64_t pl_sum = 0;
  std::optional<std::int64_t> pl_max;
  std::optional<std::int64_t> slots;
};
}  // namespace rollup

// Floor to a multiple of step, also below zero.
inline std::int64_t floor_to(std::int64_t t, std::int64_t step) {
  std::int64_t q = t / step;
  if (t % step != 0 && t < 0) --q;
  return q * step;
}

}  // namespace qlm_core::history

#pragma pop_macro("slots")
