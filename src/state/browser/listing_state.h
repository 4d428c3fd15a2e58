#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "sources/steam/listing.h"

namespace state::browser {

// Listed, not listed and failed results of a listing check.
struct ListingCounts {
  std::uint32_t listed = 0;
  std::uint32_t not_listed = 0;
  std::uint32_t failed = 0;
  bool operator==(const ListingCounts&) const = default;
};

// The browser's Steam listing check: one result per address text.
struct ListingState {
  std::optional<std::chrono::system_clock::time_point> finished_at;  // none while running
  std::map<std::string, sources::steam::Listing> results;
  std::uint32_t total = 0;  // addresses handed to the check, duplicates included
  bool running = false;

  ListingCounts counts() const;
  // The text of a failed result (the first in address order), or none.
  std::optional<std::string> first_error() const;
};

}  // namespace state::browser
