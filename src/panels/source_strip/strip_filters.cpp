// The strip's filter controls: their handlers and their synchronisation with the browser.
#include <fmt/format.h>
#include <QString>
#include <algorithm>

#include "core/text/number.h"
#include "model/text/text.h"
#include "panels/source_strip/source_strip.h"
#include "sources/steam/games.h"
#include "state/browser/browser.h"

namespace panels::source_strip {

namespace {

constexpr std::size_t kCountryOptionsMax = 24;

// The position of a game in GAMES; nullopt both for no game and for one the table does not list,
// so callers cannot tell the two apart.
std::optional<std::size_t> game_row(std::optional<std::uint32_t> app_id) {
  if (!app_id) return std::nullopt;
  for (std::size_t i = 0; i < sources::steam::GAMES.size(); ++i) {
    if (sources::steam::GAMES[i].app_id == *app_id) return i;
  }
  return std::nullopt;
}

// Touches ASCII letters only, whatever the locale: "de" becomes "DE", other bytes pass through.
std::string upper(std::string code) {
  for (auto& c : code) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return code;
}

}  // namespace

void SourceStrip::subscribe_controls() {
  using kit::select::SelectEvent;
  using kit::text_input::TextInputEvent;
  game_select_->events().subscribe(this, [this](const SelectEvent& e) { game_chosen(e.index); });
  steam_game_select_->events().subscribe(
      this, [this](const SelectEvent& e) { steam_game_chosen(e.index); });
  country_select_->events().subscribe(this,
                                      [this](const SelectEvent& e) { country_chosen(e.index); });
  region_select_->events().subscribe(this,
                                     [this](const SelectEvent& e) { region_chosen(e.index); });
  map_input_->events().subscribe(this, [this](TextInputEvent e) {
    if (e == TextInputEvent::Changed && browser_) browser_->set_map(map_input_->text());
  });
  key_input_->events().subscribe(this, [this](TextInputEvent e) {
    // Submit is handled first; other events only matter while the blank-key error shows, and take
    // it back. The flag keeps ordinary typing from redrawing the strip.
    if (e == TextInputEvent::Submit) {
      submit_key();
    } else if (key_error_) {
      key_error_ = false;
      key_input_->clear_invalid();
      render();
    }
  });
}

void SourceStrip::game_chosen(std::size_t p) {
  if (!browser_) return;
  // Position 0 is the option for no particular game, so table entries sit one further down:
  // position 3 is GAMES[2]. Positions past the table are ignored.
  if (p == 0) {
    browser_->set_game(std::nullopt);
  } else if (p <= sources::steam::GAMES.size()) {
    browser_->set_game(sources::steam::GAMES[p - 1].app_id);
  }
}

void SourceStrip::steam_game_chosen(std::size_t p) {
  // The extra option stands for the unlisted game already chosen.
  if (!browser_) return;
  if (p < sources::steam::GAMES.size()) {
    browser_->set_steam_game(sources::steam::GAMES[p].app_id);
  } else if (const auto row = game_row(browser_->shared().steamGame)) {
    // Puts the selection back on the game in force. When that game is itself unlisted, game_row()
    // finds nothing and the selection stays where it is.
    steam_game_select_->set_selected(*row);
  }
}

void SourceStrip::country_chosen(std::size_t p) {
  if (!browser_) return;
  // country_codes_ runs parallel to the options, with nullopt first for any country; a position
  // past its end also clears the filter.
  browser_->set_country(p < country_codes_.size() ? country_codes_[p] : std::nullopt);
}

void SourceStrip::region_chosen(std::size_t p) {
  if (!browser_) return;
  // Positions 1 to 8 stand for region values 0 to 7, so 4 gives value 3, Europe. Everything else,
  // 0 included, means all regions.
  if (p >= 1 && p <= 8) {
    browser_->set_region(qlm_core::region::Region::from_value(static_cast<std::uint8_t>(p - 1)));
  } else {
    browser_->set_region(std::nullopt);
  }
}

// Selections of the two game selects are set on each call, but the region and country options are
// rebuilt only when the key differs or the country select shows something other than the browser's
// country.
void SourceStrip::sync_filters() {
  if (!browser_) return;
  const auto& shared = browser_->shared();
  auto& list = browser_->active_list();
  const auto& model = list.list();
  SyncedKey key;
  // The list's address serves as its identity, so a switch to another list rebuilds the options
  // even when both hold equally many servers.
  key.list = reinterpret_cast<std::uintptr_t>(&list);
  key.servers = model.entries().size();
  // Counts the entries whose country is known: as countries become known the options need
  // rebuilding although the number of servers stays the same.
  key.located =
      static_cast<std::uint64_t>(std::count_if(model.countries().begin(), model.countries().end(),
                                               [](const auto& c) { return c.has_value(); }));
  // 255 marks no region; the values the region select sends end at 7.
  key.region = shared.region ? shared.region->value() : 255;

  const auto game = game_row(shared.game);
  game_select_->set_selected(game ? *game + 1 : 0);
  if (const auto steam = game_row(shared.steamGame)) steam_game_select_->set_selected(*steam);
  // Only a change of the browser's map empties the field (a reset): a list update arriving
  // while the user types, before the field's change reached the browser, leaves it alone.
  if (shared.map != synced_map_) {
    synced_map_ = shared.map;
    if (shared.map.empty() && !model::text::trim(map_input_->text()).empty()) map_input_->clear();
  }

  // Compares by code, not position, since the same position can mean another country after a
  // rebuild.
  const std::size_t shown_pos = country_select_->selected();
  const std::optional<std::string> shown =
      shown_pos < country_codes_.size() ? country_codes_[shown_pos] : std::nullopt;
  if (key == synced_key_ && shown == shared.country) return;
  synced_key_ = key;

  region_select_->set_options(region_options(access_.region_counts()),
                              shared.region ? 1 + shared.region->value() : 0);

  QStringList options{QStringLiteral("Any country")};
  std::vector<std::optional<std::string>> codes{std::nullopt};
  const auto countries = access_.countries();
  for (std::size_t i = 0; i < countries.size() && i < kCountryOptionsMax; ++i) {
    const auto& [code, count] = countries[i];
    options.push_back(QString::fromStdString(
        fmt::format("{} ({})", upper(code), qlm_core::text::grouped(count))));
    codes.emplace_back(code);
  }
  // A chosen country without an option gets one at the end, so the select can still show the
  // filter in force. With no country chosen, the nullopt in front already matches.
  if (shared.country && std::find(codes.begin(), codes.end(), shared.country) == codes.end()) {
    options.push_back(QString::fromStdString(fmt::format("{} (0)", upper(*shared.country))));
    codes.emplace_back(shared.country);
  }
  std::size_t chosen = 0;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (codes[i] == shared.country) {
      chosen = i;
      break;
    }
  }
  // Replaced before the options, so a position reported from the new options is looked up in the
  // codes that belong to them.
  country_codes_ = std::move(codes);
  country_select_->set_options(std::move(options), chosen);
}

}  // namespace panels::source_strip
