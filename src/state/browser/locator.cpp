/*
 * Finds countries for the rows of a list. A change of the list calls locate(), which hands rows
 * without a country to a background lookup; the answers come back in batches to apply_countries(),
 * which writes them into the model and notifies the list. That notification leads back to
 * locate(), where located_version_ and located_ keep the same rows from being looked up again.
 */
#include "state/browser/locator.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <chrono>

#include "services/geoip/geo.h"
#include "state/servers/server_list_state.h"
#include "state/settings/settings.h"

namespace state::browser {

namespace {

using servers::ServerListState;
using services::geoip::CountryAnswer;

}  // namespace

Locator::Locator(ServerListState& list, std::shared_ptr<services::geoip::Geo> geo)
    : QObject(&list),
      list_(list),
      geo_(std::move(geo)),
      streams_(this, list.env().runtime, list.env().keep_alive) {
  setObjectName("locator");
  connect(&list, &ServerListState::changed, this, &Locator::locate);
}

Locator* Locator::find(ServerListState& list) {
  return list.findChild<Locator*>(QString(), Qt::FindDirectChildrenOnly);
}

Locator& Locator::attach(ServerListState& list, std::shared_ptr<services::geoip::Geo> geo) {
  // The geo passed in is ignored when a locator exists; the first one stays in use.
  if (auto* existing = find(list)) return *existing;
  auto* locator = new Locator(list, std::move(geo));
  // Rows already in the list are looked up now instead of at the next change.
  locator->locate();
  return *locator;
}

void Locator::locate() {
  const auto& model = list_.list();
  // Answers and selection changes notify too; only new entries or countries need a look.
  if (located_version_ == model.entries_version()) return;
  located_version_ = model.entries_version();
  std::erase_if(located_, [&](const std::string& id) { return !model.position_of(id); });
  std::vector<services::geoip::LocatePair> pairs;
  // Entries and countries are read by the same index; the shorter length keeps both reads in
  // range.
  const std::size_t n = std::min(model.entries().size(), model.countries().size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto& entry = model.entries()[i];
    if (entry.demo || model.countries()[i] || located_.contains(entry.id)) continue;
    pairs.emplace_back(entry.id, entry.address);
  }
  if (pairs.empty() || !list_.env().runtime) return;
  // Marked before any answer arrives, so rows in flight are not sent twice: with A and B under
  // way, a newly added C goes out alone.
  for (const auto& pair : pairs) located_.insert(pair.first);
  auto [sender, receiver] = qlm_core::runtime::make_channel<CountryAnswer>();
  auto& runtime = *list_.env().runtime;
  asio::co_spawn(runtime.executor(),
                 services::geoip::lookup_countries(std::move(pairs), geo_, std::move(sender)),
                 asio::detached);
  streams_.start<CountryAnswer>({
      .receiver = std::move(receiver),
      .period = std::chrono::milliseconds(state::settings::current_settings().batchMs),
      .on_batch = [this](std::vector<CountryAnswer> batch) { apply_countries(std::move(batch)); },
  });
}

void Locator::apply_countries(std::vector<CountryAnswer> batch) {
  auto& model = list_.list();
  const auto& lookup = *list_.env().lookup;
  for (auto& answer : batch) model.set_country(answer.id, std::move(answer.country), lookup);
  // Only a country filter, or a region filter other than the world one, makes the view be rebuilt
  // here, once per batch and not per answer.
  if (model.filter().country ||
      (model.filter().region && *model.filter().region != model::list::kRegionWorld)) {
    model.refresh_view();
  }
  list_.notify();
}

}  // namespace state::browser
