#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/list/filter.h"
#include "persist/layout/layout.h"
#include "sources/steam/steam_key.h"

namespace panels::list_empty {

using persist::layout::SourceTab;
using sources::steam::KeyStatus;

// What the empty-list view gathers about the active list before it decides.
struct ListFacts {
  std::vector<std::string> master_errors;  // "{name}: {failure}" per failed enabled master
  model::list::ListFilter filter;
  std::optional<std::string> error;  // the list's status text after a failed fetch
  std::uint64_t entries = 0;
  std::uint64_t visible = 0;
  bool loading = false;
  bool rate_limited = false;  // Internet only: the last Steam request got HTTP 429
  SourceTab source = SourceTab::Favorites;
  KeyStatus key_state = KeyStatus::Unchecked;  // Internet only

  bool operator==(const ListFacts&) const = default;
};

// Why the list shows no row.
namespace kind {
struct Loading {
  std::uint64_t entries = 0;  // servers listed so far
  bool operator==(const Loading&) const = default;
};
struct SteamKeyMissing {
  bool operator==(const SteamKeyMissing&) const = default;
};
struct SteamKeyRejected {
  // The HTTP status Steam refused the key with (401 or 403), when the error names it.
  std::optional<std::uint16_t> status;
  bool operator==(const SteamKeyRejected&) const = default;
};
struct RateLimited {
  bool operator==(const RateLimited&) const = default;
};
struct Failed {
  std::string error;
  bool operator==(const Failed&) const = default;
};
struct MastersFailed {
  std::string first;
  std::size_t count = 0;
  bool operator==(const MastersFailed&) const = default;
};
struct NoFavorites {
  bool operator==(const NoFavorites&) const = default;
};
struct NoHistory {
  bool operator==(const NoHistory&) const = default;
};
struct NothingListed {
  bool operator==(const NothingListed&) const = default;
};
struct NoMatch {
  std::string query;
  std::vector<std::string> filters;  // active_filters of the list's filter
  bool operator==(const NoMatch&) const = default;
};
}  // namespace kind

using EmptyKind =
    std::variant<kind::Loading, kind::SteamKeyMissing, kind::SteamKeyRejected, kind::RateLimited,
                 kind::Failed, kind::MastersFailed, kind::NoFavorites, kind::NoHistory,
                 kind::NothingListed, kind::NoMatch>;

// The HTTP status of a rejected key as the list's error text names it ("HTTP 401" or "HTTP
// 403"); none when the text names neither.
std::optional<std::uint16_t> rejected_status(const std::string& error);

// The case for the facts; none while rows are visible. The tests run in a fixed order and
// the first that holds decides (the key test of the Internet list comes before the entry
// count, so a missing key wins over servers left from an earlier fetch).
std::optional<EmptyKind> classify(const ListFacts& facts);

}  // namespace panels::list_empty
