/*
 * Resolves each row's address, looks up its country and sends the answer, in list order.
 */
#include "services/geoip/lookup.h"

#include "core/resolve.h"
#include "services/geoip/geo.h"

namespace services::geoip {

asio::awaitable<void> lookup_countries(std::vector<LocatePair> pairs, std::shared_ptr<Geo> geo,
                                       qlm_core::runtime::Sender<CountryAnswer> sender) {
  for (auto& [id, address] : pairs) {
    CountryAnswer answer{std::move(id), std::nullopt};
    // Without a database no name is resolved, but the row still gets its answer, with no country.
    if (geo) {
      auto endpoint = co_await qlm_core::resolve(address);
      if (endpoint) answer.country = geo->country(endpoint->address());
    }
    if (!sender.send(std::move(answer))) co_return;
  }
}

}  // namespace services::geoip
