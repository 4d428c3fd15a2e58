#pragma once

#include <asio/ip/address.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/geoip/geoip.h"
#include "core/result.h"

namespace services::geoip {

// The country database of the run, read whole into memory once at start-up and shared
// read-only by every lookup.
class Geo {
 public:
  // The database of the assets folder; none (with one "[geoip]" line on standard error)
  // when it cannot be read or opened.
  static std::shared_ptr<Geo> open();
  // The same for one file.
  static std::shared_ptr<Geo> open_path(const std::filesystem::path& path);
  // The reading without the message: invalid input "geoip database {path}: {reason}".
  static qlm_core::Result<std::shared_ptr<Geo>> load(const std::filesystem::path& path);

  explicit Geo(std::shared_ptr<const qlm_core::geoip::GeoIp> db) : db_(std::move(db)) {}

  // The lower-case two-letter code of an address; none when the database has none.
  std::optional<std::string> country(const asio::ip::address& address) const {
    return db_->country(address);
  }

 private:
  std::shared_ptr<const qlm_core::geoip::GeoIp> db_;
};

}  // namespace services::geoip
