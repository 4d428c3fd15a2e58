/*
 * Picks the single reason why a list shows no row, by testing the gathered facts in order of
 * precedence. The Internet list has its own branch, since key and rate-limit states matter only
 * there; the other lists share the second path.
 */
#include "panels/list_empty/classify.h"

#include "panels/list_empty/active_filters.h"

namespace panels::list_empty {

std::optional<std::uint16_t> rejected_status(const std::string& error) {
  // 401 is tried first, so a text naming both gives 401.
  for (std::uint16_t status : {401, 403}) {
    if (error.find("HTTP " + std::to_string(status)) != std::string::npos) return status;
  }
  return std::nullopt;
}

std::optional<EmptyKind> classify(const ListFacts& facts) {
  if (facts.visible != 0) return std::nullopt;
  const auto no_match = [&]() -> EmptyKind {
    return kind::NoMatch{facts.filter.text, active_filters(facts.filter)};
  };
  if (facts.source == SourceTab::Internet) {
    // While a fetch runs, a missing key is not reported; the next test answers Loading.
    if (facts.key_state == KeyStatus::Missing && !facts.loading) return kind::SteamKeyMissing{};
    if (facts.loading) return kind::Loading{facts.entries};
    // With entries present an error is passed over, and the result is NoMatch.
    if (facts.entries == 0 && facts.error) {
      if (facts.key_state == KeyStatus::Rejected) {
        return kind::SteamKeyRejected{rejected_status(*facts.error)};
      }
      if (facts.rate_limited) return kind::RateLimited{};
      return kind::Failed{*facts.error};
    }
    if (facts.entries == 0) return kind::NothingListed{};
    return no_match();
  }
  if (facts.loading) return kind::Loading{facts.entries};
  if (facts.entries == 0 && facts.error) return kind::Failed{*facts.error};
  if (facts.source == SourceTab::Masters && facts.entries == 0 && !facts.master_errors.empty()) {
    // front() is valid here because the condition excludes an empty vector.
    return kind::MastersFailed{facts.master_errors.front(), facts.master_errors.size()};
  }
  if (facts.entries == 0) {
    switch (facts.source) {
      case SourceTab::Favorites:
        return kind::NoFavorites{};
      case SourceTab::History:
        return kind::NoHistory{};
      default:
        return kind::NothingListed{};
    }
  }
  return no_match();
}

}  // namespace panels::list_empty
