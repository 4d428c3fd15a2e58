#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/history/types.h"
#include "kit/chart/model.h"

// No Qt header here or in models.cpp: they read the store's "slots" fields.

namespace dialogs::history {

// The figures above the chart or the table.
struct Summary {
  std::optional<double> average;
  std::optional<double> lowest;
  std::optional<double> highest;
  std::optional<std::pair<std::int64_t, std::uint32_t>> peak;  // bucket time, count
  std::optional<std::uint32_t> max_slots;
};

inline constexpr double kFairMs = 80;
inline constexpr double kPoorMs = 150;

enum class Level { Good, Fair, Poor };
// Compared unrounded; a value that is not a number is poor.
Level level_of(double ms);
const char* level_word(Level level);
kit::chart::Colour level_colour(Level level);

// "{} ms" rounded half away from zero; "—" when absent.
std::string ms_text(std::optional<double> ms);
// One digit after the point; "—" when absent.
std::string players_text(std::optional<double> players);
// Plain decimal; "—" when absent.
std::string count_text(std::optional<std::uint32_t> count);
// A point's slot count (read here, away from Qt's "slots" keyword).
std::optional<std::uint32_t> point_slots(const qlm_core::history::Point& point);

std::pair<kit::chart::ChartModel, Summary> latency_model(const qlm_core::history::Series& series,
                                                         qlm_core::history::Range range,
                                                         const kit::chart::Splitter& split);
std::pair<kit::chart::ChartModel, Summary> players_model(const qlm_core::history::Series& series,
                                                         qlm_core::history::Range range,
                                                         std::optional<std::uint32_t> max_slots,
                                                         const kit::chart::Splitter& split);

}  // namespace dialogs::history
