#include "panels/source_strip/access.h"

#include <QDesktopServices>
#include <QPointer>
#include <algorithm>
#include <map>

#include "core/region/region.h"
#include "sources/steam/steam_source.h"
#include "state/browser/browser.h"

namespace panels::source_strip {

namespace {

using state::browser::Browser;

std::array<std::uint64_t, 8> count_regions(const model::list::ServerList& list) {
  std::array<std::uint64_t, 8> counts{};
  for (const auto& row : list.rows) {
    if (row.region && *row.region < counts.size()) ++counts[*row.region];
  }
  return counts;
}

std::vector<std::pair<std::string, std::uint64_t>> count_countries(
    const model::list::ServerList& list, std::optional<qlm_core::region::Region> region) {
  std::map<std::string, std::uint64_t> by_code;
  for (const auto& code : list.countries) {
    if (!code) continue;
    if (region && qlm_core::region::Region::of_location(*code) != *region) continue;
    ++by_code[*code];
  }
  std::vector<std::pair<std::string, std::uint64_t>> out(by_code.begin(), by_code.end());
  // Map order is byte order of the codes, which a stable sort keeps for equal counts.
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  return out;
}

}  // namespace

StripAccess browser_access(Browser& browser) {
  QPointer<Browser> weak(&browser);
  StripAccess a;
  a.key_busy = [] { return false; };
  a.notice = [] { return std::optional<StatusText>(); };
  a.save_key = [](std::string) {};
  a.remove_key = [] {};
  a.key_status = [weak] {
    return weak ? weak->steam()->key()->status() : sources::steam::KeyStatus::Unchecked;
  };
  a.limit_reached = [weak] { return weak && weak->steam()->stats().limit_reached; };
  a.key_in_memory = [weak] { return weak && weak->steam()->key()->kept_in_memory(); };
  a.listing = [] { return ListingStatus{}; };
  a.listing_results = [] { return std::vector<std::pair<std::string, sources::steam::Listing>>{}; };
  a.check_listing = [] {};
  a.select_address = [](const std::string&) {};
  a.clear_history = [] {};
  a.masters_counts = [] { return std::pair<std::size_t, std::size_t>{0, 0}; };
  a.master_rows = [] { return std::vector<MasterRow>{}; };
  a.region_counts = [weak] {
    return weak ? count_regions(weak->active_list().list()) : std::array<std::uint64_t, 8>{};
  };
  a.countries = [weak] {
    if (!weak) return std::vector<std::pair<std::string, std::uint64_t>>{};
    return count_countries(weak->active_list().list(), weak->shared().region);
  };
  a.open_url = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  return a;
}

}  // namespace panels::source_strip
