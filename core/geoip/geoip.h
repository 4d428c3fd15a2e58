#pragma once

#include <asio/ip/address.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace qlm_core::geoip {

// The country databases the assets folder may hold, in order of preference. The second one
// keeps its code at the top level ("country_code") rather than under "country".
inline constexpr std::string_view kPreferredDatabase = "dbip-country-lite.mmdb";
inline constexpr std::string_view kFallbackDatabase = "geo-whois-asn-country.mmdb";

// The database file to open in an assets folder: the preferred one when present, else the
// fallback one when present, else the preferred one (opening then reports it missing).
std::filesystem::path database_path(const std::filesystem::path& assets_dir);

// A MaxMind-format country database, immutable once opened; lookups may run on any number
// of threads at once through a shared handle.
class GeoIp {
 public:
  // Failures are invalid input "geoip database {path}: {reason}".
  static Result<std::shared_ptr<const GeoIp>> open_file(const std::filesystem::path& path);
  // The database from bytes in memory; failures are invalid input with the reason.
  static Result<std::shared_ptr<const GeoIp>> from_bytes(std::string_view bytes);
  // The database read whole from a file into memory, as from_bytes holds it: the file may
  // change or go afterwards. Failures are invalid input with the reason (a read error's
  // text, or the reader's).
  static Result<std::shared_ptr<const GeoIp>> read_file(const std::filesystem::path& path);

  ~GeoIp();
  GeoIp(const GeoIp&) = delete;
  GeoIp& operator=(const GeoIp&) = delete;

  // The country of an address as a lower-case two-letter code; none when the database does
  // not cover it, has no code for it or cannot be read there, and none for a private,
  // loopback, link-local, shared, documentation or otherwise reserved address whatever the
  // database holds for it.
  std::optional<std::string> country(const asio::ip::address& address) const;

 private:
  struct Impl;
  explicit GeoIp(std::unique_ptr<Impl> impl);
  template <typename Fill>
  static Result<std::shared_ptr<const GeoIp>> from_memory_file(Fill fill);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qlm_core::geoip
