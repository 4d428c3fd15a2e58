/*
 * Sums up a listing check by walking its results on each call, so the answers also fit a check
 * that is still running and hold no cached state to keep in step.
 */
#include "state/browser/listing_state.h"

namespace state::browser {

using Kind = sources::steam::Listing::Kind;

ListingCounts ListingState::counts() const {
  ListingCounts c;
  for (const auto& [address, listing] : results) {
    switch (listing.kind) {
      case Kind::Listed:
        ++c.listed;
        break;
      case Kind::NotListed:
        ++c.not_listed;
        break;
      case Kind::Failed:
        ++c.failed;
        break;
    }
  }
  return c;
}

std::optional<std::string> ListingState::first_error() const {
  for (const auto& [address, listing] : results) {
    if (listing.kind == Kind::Failed) return listing.text;
  }
  return std::nullopt;
}

}  // namespace state::browser
