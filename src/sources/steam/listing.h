#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/runtime/channel.h"
#include "sources/steam/steam_key.h"

namespace sources::steam {

// Whether Steam's server list holds one address.
struct Listing {
  enum class Kind { Listed, NotListed, Failed };
  Kind kind = Kind::NotListed;
  std::string text;  // Failed: why

  static Listing listed() { return {Kind::Listed, {}}; }
  static Listing not_listed() { return {Kind::NotListed, {}}; }
  static Listing failed(std::string why) { return {Kind::Failed, std::move(why)}; }
  bool operator==(const Listing&) const = default;
};

using ListingResult = std::pair<std::string, Listing>;

inline constexpr std::uint32_t kListingLimit = 1000;
inline constexpr std::chrono::milliseconds kListingTimeout{15000};

// Sends (address, Failed with text) for every address, in order.
void fail_all(const qlm_core::runtime::Sender<ListingResult>& sender,
              const std::vector<std::string>& addresses, const std::string& text);

// Asks Steam once per distinct IPv4 address of `addresses` (ascending) and sends one result
// per address. Ends early when the receiver has gone; ending closes the channel.
asio::awaitable<void> listing_task(std::vector<std::string> addresses,
                                   std::shared_ptr<SteamKey> key,
                                   qlm_core::runtime::Sender<ListingResult> sender,
                                   std::chrono::milliseconds timeout = kListingTimeout);

}  // namespace sources::steam
