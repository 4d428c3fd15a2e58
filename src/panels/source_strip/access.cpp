/*
 * Fills the strip's callback table from the live browser, so the strip never has to reach into the
 * browser's lists, key or masters for these values itself. The callbacks read at call time, so a
 * caller gets the state of that moment and not of the strip's creation. Those that need the
 * browser share a guarded pointer to it; once the browser is gone, they return an empty or neutral
 * value or do nothing.
 */
#include "panels/source_strip/access.h"

#include <QDesktopServices>
#include <QPointer>

#include "sources/steam/steam_source.h"
#include "state/browser/browser.h"
#include "state/masters/masters_state.h"

namespace panels::source_strip {

namespace {

using state::browser::Browser;

// has_result depends on finished_at alone, so entries in results raise the checked count without
// making the check a finished one.
ListingStatus listing_status(const state::browser::ListingState& l) {
  ListingStatus s;
  s.running = l.running;
  s.checked = l.results.size();
  s.total = l.total;
  s.has_result = l.finished_at.has_value();
  const auto counts = l.counts();
  s.listed = counts.listed;
  s.not_listed = counts.not_listed;
  s.not_checked = counts.failed;
  s.first_error = l.first_error();
  return s;
}

std::vector<MasterRow> master_rows(Browser& b) {
  std::vector<MasterRow> out;
  for (const auto& row : state::masters::rows(b.masters())) {
    MasterRow m{row.id, row.name, row.enabled, std::nullopt};
    // A master without a load status keeps nullopt, which the menu then shows as a row with no
    // status text.
    if (auto status = b.masters().status(row.id)) m.status = status->short_text();
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace

StripAccess browser_access(Browser& browser) {
  // QPointer turns null when the browser is destroyed. Each lambda copies it, so the table may
  // outlive the browser.
  QPointer<Browser> b(&browser);
  StripAccess a;
  a.key_busy = [b] { return b && b->key_busy(); };
  // Errors of the key operations are the notice's error form; other notices are the
  // browser's passing notice.
  a.notice = [b]() -> std::optional<StatusText> {
    if (!b) return std::nullopt;
    // A key error wins over a passing notice. A key message that is not an error is passed over
    // here, and the notice is tried next.
    if (const auto& m = b->key_message(); m && m->error) return StatusText{m->text, true};
    if (const auto& n = b->notice()) return StatusText{*n, false};
    return std::nullopt;
  };
  a.save_key = [b](std::string key) {
    if (b) b->save_steam_key(std::move(key));
  };
  a.remove_key = [b] {
    if (b) b->remove_steam_key();
  };
  a.key_status = [b] {
    return b ? b->steam_key()->status() : sources::steam::KeyStatus::Unchecked;
  };
  a.limit_reached = [b] { return b && b->steam()->stats().limit_reached; };
  a.key_in_memory = [b] { return b && b->steam_key()->kept_in_memory(); };
  a.listing = [b] { return b ? listing_status(b->listing()) : ListingStatus{}; };
  a.listing_results = [b] {
    std::vector<std::pair<std::string, sources::steam::Listing>> out;
    // The results are copied out, so the caller holds no reference into the browser's listing
    // state.
    if (b) out.assign(b->listing().results.begin(), b->listing().results.end());
    return out;
  };
  a.check_listing = [b] {
    if (b) b->check_listing_favorites();
  };
  a.select_address = [b](const std::string& address) {
    if (b) b->select_address(address);
  };
  a.clear_history = [b] {
    if (b) b->clear_history();
  };
  a.masters_counts = [b] {
    return b ? b->masters().counts() : std::pair<std::size_t, std::size_t>{0, 0};
  };
  a.master_rows = [b] { return b ? master_rows(*b) : std::vector<MasterRow>{}; };
  a.region_counts = [b] {
    // The array starts zeroed, so a missing browser gives eight zero counts.
    std::array<std::uint64_t, 8> out{};
    if (!b) return out;
    const auto counts = b->region_counts();
    std::copy(counts.begin(), counts.end(), out.begin());
    return out;
  };
  a.countries = [b] {
    std::vector<std::pair<std::string, std::uint64_t>> out;
    if (b) {
      for (auto& [code, n] : b->countries()) out.emplace_back(code, n);
    }
    return out;
  };
  a.open_url = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  return a;
}

}  // namespace panels::source_strip
