#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QStringList>

#include "persist/layout/layout.h"

namespace panels::source_strip {

using persist::layout::SourceTab;

// Shown when the key form is submitted without a key.
inline constexpr const char* kBlankKeyText = "Enter a Steam Web API key";

// 1234567 → "1,234,567".
std::string thousands(std::uint64_t count);

// "1 master", "1,204 masters".
std::string masters_phrase(std::uint64_t count);

// "All regions", then each region's name, with its server count in brackets when above 0.
QStringList region_options(const std::array<std::uint64_t, 8>& counts);

// The eight region names by region code.
extern const std::array<const char*, 8> kRegionNames;

// A text shown in the status line, and whether it reports an error.
struct StatusText {
  std::string text;
  bool error = false;
  bool operator==(const StatusText&) const = default;
};

// The listing check as the status line sees it.
struct ListingStatus {
  bool running = false;
  std::size_t checked = 0;
  std::size_t total = 0;
  bool has_result = false;  // a check has finished
  std::size_t listed = 0;
  std::size_t not_listed = 0;
  std::size_t not_checked = 0;
  std::optional<std::string> first_error;
};

// Everything the status line reads, taken from the browser and the active list.
struct StatusInput {
  SourceTab source = SourceTab::Favorites;
  std::uint64_t servers = 0;
  bool key_busy = false;
  bool key_in_memory = false;  // no keychain: a key operation does not talk to one
  std::optional<StatusText> notice;
  bool fetching = false;
  std::optional<std::string> list_error;
  bool loaded = false;
  bool round = false;
  ListingStatus listing;
  std::string steam_game;  // the display name of the Steam game
  bool limit_reached = false;
  std::size_t masters_loading = 0;
  std::size_t masters_failed = 0;
};

// The status line: the first rule that applies; no text gives an empty text.
StatusText status_line(const StatusInput& in);

// The count badge of a list: none while it has nothing to show yet.
std::optional<std::uint64_t> list_count(bool favorites, bool loaded, bool has_error,
                                        std::uint64_t servers);

}  // namespace panels::source_strip
