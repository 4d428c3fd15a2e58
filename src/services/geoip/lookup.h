#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/runtime/channel.h"

namespace services::geoip {

class Geo;

// One answer of a country lookup: the row and its lower-case code, none when the address
// did not resolve, the database has no country for it, or there is no database.
struct CountryAnswer {
  std::string id;
  std::optional<std::string> country;
};

// (row id, address) of one row to locate.
using LocatePair = std::pair<std::string, std::string>;

// Looks the pairs up one after the other (one name lookup at a time, however long the
// list) and sends an answer per pair; stops early once the receiver is gone.
asio::awaitable<void> lookup_countries(std::vector<LocatePair> pairs, std::shared_ptr<Geo> geo,
                                       qlm_core::runtime::Sender<CountryAnswer> sender);

}  // namespace services::geoip
