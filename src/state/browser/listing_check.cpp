// The Steam listing check of the browser: the background task asks Steam, the collector
// takes its results in batches of batchMs and stores them in `listing`.

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "core/runtime/channel.h"
#include "state/browser/browser.h"
#include "state/settings/settings.h"

namespace state::browser {

namespace {

using sources::steam::ListingResult;

}  // namespace

// A call during a running check is ignored, so its addresses are not added to that check. An empty
// address list leaves the previous results in place.
void Browser::check_listing(std::vector<std::string> addresses) {
  if (listing_.running || addresses.empty() || !env_.runtime) return;
  // Drops the results and finish time of the previous check, so counts() and first_error() speak
  // of the new one only.
  listing_ = ListingState{};
  // Must be read before the addresses are moved into the task below.
  listing_.total = static_cast<std::uint32_t>(addresses.size());
  listing_.running = true;
  auto [sender, receiver] = qlm_core::runtime::make_channel<ListingResult>();
  auto& runtime = *env_.runtime;
  asio::co_spawn(runtime.executor(),
                 sources::steam::listing_task(std::move(addresses), steam_key_, std::move(sender)),
                 asio::detached);
  listing_results_.start<ListingResult>({
      .receiver = std::move(receiver),
      .period = std::chrono::milliseconds(state::settings::current_settings().batchMs),
      .on_batch = [this](std::vector<ListingResult> batch) { apply_listing(std::move(batch)); },
      .on_end = [this] { finish_listing(); },
  });
  notify();
}

void Browser::check_listing_favorites() {
  std::vector<std::string> addresses;
  for (const auto& e : lists_.front().list->list().entries()) {
    // Demo rows are left out here; selected_entries() does the same for the selection.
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
  // Results are keyed by address, so a repeated one overwrites the earlier result: for addresses
  // A, B, A the total is 3 but at most two results are stored.
  for (auto& [address, listing] : batch) listing_.results[address] = std::move(listing);
  notify();
}

// Runs when the result stream ends, whether or not as many results as total have arrived.
void Browser::finish_listing() {
  listing_.finished_at = std::chrono::system_clock::now();
  listing_.running = false;
  notify();
}

}  // namespace state::browser
