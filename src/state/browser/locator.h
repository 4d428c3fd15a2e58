#pragma once

#include <QObject>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "services/geoip/lookup.h"
#include "services/stream.h"

namespace services::geoip {
class Geo;
}
namespace state::servers {
class ServerListState;
}

namespace state::browser {

// The country lookup of one list: rows without a country are looked up once on the
// runtime and their answers applied in batches of batchMs. Lives as a child of its list
// and looks again whenever the list notifies, so rows added by any path get a country.
class Locator : public QObject {
  Q_OBJECT
 public:
  // Attaches the lookup to a list (once; a second call gives the first one) and locates.
  static Locator& attach(servers::ServerListState& list, std::shared_ptr<services::geoip::Geo> geo);
  static Locator* find(servers::ServerListState& list);

  // Starts the lookup of every row that is not a demo row, has no country and was not
  // looked up yet. Ids that have left the list leave the looked-up set first, so a row
  // that comes back is looked up again.
  void locate();
  void apply_countries(std::vector<services::geoip::CountryAnswer> batch);

  const std::unordered_set<std::string>& located_ids() const { return located_; }

 private:
  Locator(servers::ServerListState& list, std::shared_ptr<services::geoip::Geo> geo);

  servers::ServerListState& list_;
  std::shared_ptr<services::geoip::Geo> geo_;
  std::unordered_set<std::string> located_;
  // The list's entries version of the last look.
  std::optional<std::uint64_t> located_version_;
  services::Streams streams_;
};

}  // namespace state::browser
