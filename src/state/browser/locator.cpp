#include "state/browser/locator.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>

#include "services/geoip/geo.h"
#include "state/servers/server_list_state.h"

namespace state::browser {

namespace {

using servers::ServerListState;
using services::geoip::CountryAnswer;

asio::awaitable<void> locate_task(qlm_core::runtime::Receiver<CountryAnswer> receiver,
                                  QPointer<Locator> locator, std::weak_ptr<int> alive,
                                  std::chrono::milliseconds period) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    std::optional<CountryAnswer> first = co_await receiver.recv();
    if (!first || alive.expired()) co_return;
    timer.expires_after(period);
    std::error_code ignored;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    std::vector<CountryAnswer> batch;
    batch.push_back(std::move(*first));
    for (auto& more : receiver.drain()) batch.push_back(std::move(more));
    auto* app = QCoreApplication::instance();
    if (!app) co_return;
    QMetaObject::invokeMethod(
        app,
        [locator, batch = std::move(batch)]() mutable {
          if (locator) locator->apply_countries(std::move(batch));
        },
        Qt::QueuedConnection);
    if (alive.expired()) co_return;
  }
}

}  // namespace

Locator::Locator(ServerListState& list, std::shared_ptr<services::geoip::Geo> geo)
    : QObject(&list), list_(list), geo_(std::move(geo)) {
  setObjectName("locator");
  connect(&list, &ServerListState::changed, this, &Locator::locate);
}

Locator* Locator::find(ServerListState& list) {
  return list.findChild<Locator*>(QString(), Qt::FindDirectChildrenOnly);
}

Locator& Locator::attach(ServerListState& list, std::shared_ptr<services::geoip::Geo> geo) {
  if (auto* existing = find(list)) return *existing;
  auto* locator = new Locator(list, std::move(geo));
  locator->locate();
  return *locator;
}

void Locator::locate() {
  const auto& model = list_.list();
  std::erase_if(located_, [&](const std::string& id) { return !model.position_of(id); });
  std::vector<services::geoip::LocatePair> pairs;
  const std::size_t n = std::min(model.entries.size(), model.countries.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto& entry = model.entries[i];
    if (entry.demo || model.countries[i] || located_.contains(entry.id)) continue;
    pairs.emplace_back(entry.id, entry.address);
  }
  if (pairs.empty() || !list_.env().runtime) return;
  for (const auto& pair : pairs) located_.insert(pair.first);
  auto [sender, receiver] = qlm_core::runtime::make_channel<CountryAnswer>();
  auto& runtime = *list_.env().runtime;
  const std::chrono::milliseconds period(servers::current_settings().batchMs);
  asio::co_spawn(runtime.executor(),
                 services::geoip::lookup_countries(std::move(pairs), geo_, std::move(sender)),
                 asio::detached);
  asio::co_spawn(runtime.executor(),
                 locate_task(std::move(receiver), QPointer<Locator>(this), life_, period),
                 asio::detached);
}

void Locator::apply_countries(std::vector<CountryAnswer> batch) {
  auto& model = list_.list();
  const auto& lookup = *list_.env().lookup;
  for (auto& answer : batch) model.set_country(answer.id, std::move(answer.country), lookup);
  if (model.filter.country ||
      (model.filter.region && *model.filter.region != model::list::kRegionWorld)) {
    model.refresh_view();
  }
  list_.notify();
}

}  // namespace state::browser
