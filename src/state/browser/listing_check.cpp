// The Steam listing check of the browser: the background task asks Steam, the collector
// takes its results in batches of batchMs and stores them in `listing`.

#include <QCoreApplication>
#include <QPointer>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/runtime/channel.h"
#include "state/browser/browser.h"

namespace state::browser {

namespace {

using sources::steam::ListingResult;

template <typename F>
void to_ui(const QPointer<Browser>& browser, F fn) {
  auto* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(
      app,
      [browser, fn = std::move(fn)]() mutable {
        if (browser) fn(*browser);
      },
      Qt::QueuedConnection);
}

// Waits the interval, then for a result or the end; hands what arrived to the browser.
// Ends with the browser, dropping the receiver, so the check stops before its next request.
asio::awaitable<void> collect_listing(QPointer<Browser> browser, std::weak_ptr<int> alive,
                                      qlm_core::runtime::Receiver<ListingResult> receiver,
                                      std::chrono::milliseconds interval) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    timer.expires_after(interval);
    std::error_code ignored;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    if (alive.expired()) co_return;
    std::optional<ListingResult> first = co_await receiver.recv();
    if (alive.expired()) co_return;
    if (!first) break;
    std::vector<ListingResult> batch;
    batch.push_back(std::move(*first));
    for (auto& more : receiver.drain()) batch.push_back(std::move(more));
    to_ui(browser,
          [batch = std::move(batch)](Browser& b) mutable { b.apply_listing(std::move(batch)); });
  }
  to_ui(browser, [](Browser& b) { b.finish_listing(); });
}

}  // namespace

void Browser::check_listing(std::vector<std::string> addresses) {
  if (listing_.running || addresses.empty() || !env_.runtime) return;
  listing_ = ListingState{};
  listing_.total = static_cast<std::uint32_t>(addresses.size());
  listing_.running = true;
  auto [sender, receiver] = qlm_core::runtime::make_channel<ListingResult>();
  auto& runtime = *env_.runtime;
  asio::co_spawn(runtime.executor(),
                 sources::steam::listing_task(std::move(addresses), steam_key_, std::move(sender)),
                 asio::detached);
  const std::chrono::milliseconds interval(servers::current_settings().batchMs);
  asio::co_spawn(runtime.executor(),
                 collect_listing(QPointer<Browser>(this), life_, std::move(receiver), interval),
                 asio::detached);
  notify();
}

void Browser::check_listing_favorites() {
  std::vector<std::string> addresses;
  for (const auto& e : lists_.front().list->list().entries) {
    if (!e.demo) addresses.push_back(e.address);
  }
  check_listing(std::move(addresses));
}

void Browser::check_selection_listing() {
  std::vector<std::string> addresses;
  for (auto& e : selected_entries()) addresses.push_back(std::move(e.address));
  check_listing(std::move(addresses));
}

void Browser::apply_listing(std::vector<ListingResult> batch) {
  for (auto& [address, listing] : batch) listing_.results[address] = std::move(listing);
  notify();
}

void Browser::finish_listing() {
  listing_.finished_at = std::chrono::system_clock::now();
  listing_.running = false;
  notify();
}

}  // namespace state::browser
