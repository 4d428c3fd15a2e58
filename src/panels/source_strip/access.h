#pragma once

#include <QUrl>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "panels/source_strip/texts.h"
#include "sources/steam/listing.h"
#include "sources/steam/steam_key.h"

namespace state::browser {
class Browser;
}

namespace panels::source_strip {

// One master server as the strip's menus show it.
struct MasterRow {
  std::string id;
  std::string name;
  bool enabled = false;
  std::optional<std::string> status;  // the short load status, when the source has one
};

// What the strip reads and calls besides the browser's filters: the Steam key operations,
// the listing check, the masters and the platform's URL opener. browser_access fills it from
// the browser; tests replace single members.
struct StripAccess {
  std::function<bool()> key_busy;
  std::function<std::optional<StatusText>()> notice;
  std::function<void(std::string key)> save_key;
  std::function<void()> remove_key;
  std::function<sources::steam::KeyStatus()> key_status;
  std::function<bool()> limit_reached;
  // The key lives in this process only: texts then name memory, not the keychain.
  std::function<bool()> key_in_memory;

  std::function<ListingStatus()> listing;
  // The finished check's results per address.
  std::function<std::vector<std::pair<std::string, sources::steam::Listing>>()> listing_results;
  std::function<void()> check_listing;
  std::function<void(const std::string& address)> select_address;
  std::function<void()> clear_history;

  // (loading, failed) of the enabled masters.
  std::function<std::pair<std::size_t, std::size_t>()> masters_counts;
  std::function<std::vector<MasterRow>()> master_rows;

  // Servers of the active list per region code, and (country, servers) most first.
  std::function<std::array<std::uint64_t, 8>()> region_counts;
  std::function<std::vector<std::pair<std::string, std::uint64_t>>()> countries;

  std::function<void(const QUrl&)> open_url;
};

// The strip's access to `browser` and the running platform.
StripAccess browser_access(state::browser::Browser& browser);

}  // namespace panels::source_strip
