/*
 * Opens the country database through three layers: open picks the path in the assets folder,
 * open_path turns a failure into a log line and a null pointer, and load does the reading and
 * reports the reason as an error.
 */
#include "services/geoip/geo.h"

#include <fmt/format.h>

#include <cstdio>

#include "icons/assets.h"

namespace services::geoip {

qlm_core::Result<std::shared_ptr<Geo>> Geo::load(const std::filesystem::path& path) {
  auto db = qlm_core::geoip::GeoIp::read_file(path);
  if (!db) {
    return qlm_core::Error::invalid_input(
        fmt::format("geoip database {}: {}", path.string(), db.error().detail()));
  }
  return std::make_shared<Geo>(std::move(*db));
}

std::shared_ptr<Geo> Geo::open_path(const std::filesystem::path& path) {
  auto geo = load(path);
  if (!geo) {
    std::fprintf(stderr, "[geoip] %s\n", geo.error().text().c_str());
    return nullptr;
  }
  return std::move(*geo);
}

std::shared_ptr<Geo> Geo::open() {
  return open_path(qlm_core::geoip::database_path(icons::assets_dir()));
}

}  // namespace services::geoip
