/*
 * Words the empty state for a case: describe() takes the EmptyKind and the Scene and returns a
 * StateSpec, touching no widget. Loading and no-match have their own builders, while the two key
 * cases share key_form(), which switches between a pair of buttons and an input field. The button
 * ids must stay stable, because the view finds and refocuses buttons by them when one spec
 * replaces another.
 */
#include "panels/list_empty/content.h"

#include <fmt/format.h>

#include "core/text/number.h"
#include "keys/shortcuts.h"
#include "panels/source_strip/texts.h"
#include "sources/steam/games.h"

namespace panels::list_empty {

namespace {

ButtonSpec button(std::string id, std::string label, Command command) {
  ButtonSpec b;
  b.id = std::move(id);
  b.label = std::move(label);
  b.command = command;
  return b;
}

std::string join(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // The separator goes before each text but the first, so one text stays bare and an empty
    // vector gives "".
    if (i) out += separator;
    out += texts[i];
  }
  return out;
}

std::string without_scheme(std::string_view address) {
  const auto at = address.find("://");
  // The 3 is the length of "://". An address without a scheme comes back whole.
  return std::string(at == std::string_view::npos ? address : address.substr(at + 3));
}

std::string list_name(SourceTab source) {
  switch (source) {
    case SourceTab::Favorites:
      return "Favorites";
    case SourceTab::Internet:
      return "Internet";
    case SourceTab::Masters:
      return "Masters";
    case SourceTab::History:
      return "History";
  }
  // Reached only by a value outside the enumerators; it gives every path a return value.
  return "";
}

StateSpec loading(const kind::Loading& k, const Scene& scene) {
  StateSpec s;
  s.id = "empty-loading";
  if (scene.source == SourceTab::Internet) {
    // Without a cached game icon the spec keeps its monostate, and the view then draws no icon.
    if (scene.game_icon) s.icon = ImageSpec{*scene.game_icon, 16};
    s.title =
        fmt::format("Loading {} servers\u2026", sources::steam::game_name(scene.steam_app_id));
    s.text = fmt::format("Asking Steam for up to {} servers; each is pinged once the list is in.",
                         qlm_core::text::grouped(scene.steam_limit));
  } else {
    s.icon = ImageSpec{scene.app_icon, 28};
    s.title = fmt::format("Loading the {} list\u2026", list_name(scene.source));
  }
  // A count of zero adds no hint, so the line appears only once servers have come in.
  if (k.entries > 0) s.hint = fmt::format("{} servers so far", qlm_core::text::grouped(k.entries));
  return s;
}

// The key buttons, the key field and their hint for the two key cases.
void key_form(StateSpec& s, const std::string& label, const Scene& scene) {
  // The closed form offers two buttons and returns early; the rest of the function describes the
  // open form.
  if (!scene.key_form_open) {
    ButtonSpec open = button("empty-key-open", label, Command::OpenKeyForm);
    open.description = fmt::format("{}: type or paste the Steam Web API key", label);
    // Marks this button as the one the view's focus_handle() returns, so focus lands here after
    // the form is cancelled.
    open.tracks_focus = true;
    ButtonSpec get = button("empty-key-get", "Get a key", Command::GetKey);
    get.glyph = "\u2197";
    get.tooltip = scene.key_page;
    s.buttons = {open, get};
    // The closed form has no field for an error line to sit under, so a key error takes the place
    // of the hint.
    s.hint = scene.key_error;
    return;
  }
  s.key_input = true;
  s.error_line = scene.key_error;
  // Id and position stay the same while saving; only label and disabled change. That lets the
  // view's relabel() update the button in place when the rest of the spec is equal.
  ButtonSpec save =
      button("empty-key-save", scene.key_saving ? "Saving\u2026" : "Save key", Command::SaveKey);
  save.disabled = scene.key_saving;
  save.description =
      fmt::format("Save the Steam Web API key in {}", key_place_text(scene.key_place));
  s.buttons = {save, button("empty-key-cancel", "Cancel", Command::CancelKeyForm)};
  s.hint =
      fmt::format("Get one at {} (32 characters). Enter saves it.", without_scheme(scene.key_page));
}

StateSpec no_match(const kind::NoMatch& k) {
  StateSpec s;
  s.id = "empty-no-match";
  s.icon = Icon::Magnifier;
  // Query and filters are independent, and each combination has its own wording and buttons.
  const bool query = !k.query.empty();
  s.title = query ? fmt::format("No servers match \u201c{}\u201d", k.query)
                  : std::string("No servers match the filters");
  if (!k.filters.empty()) {
    // With a query and the filters "Not full" and "VAC only" this gives "Also on: Not full · VAC
    // only."; without a query it starts with "On: ".
    s.text = (query ? "Also on: " : "On: ") + join(k.filters, " \u00b7 ") + ".";
  }
  ButtonSpec reset = button("empty-reset-filters", "Reset filters", Command::ResetFilters);
  // With no query there is nothing for "Clear filter" to empty, so resetting the filters is the
  // only button.
  if (!query) {
    s.buttons = {reset};
    return s;
  }
  s.buttons = {button("empty-clear-filter", "Clear filter", Command::ClearFilter)};
  // The second button is offered only when filters are active besides the query, because
  // ClearFilter empties the query alone.
  if (!k.filters.empty()) {
    reset.description = "Reset all filters";
    s.buttons.push_back(reset);
  }
  // The hint is left out when the action has no shortcut label to name.
  if (auto key = keys::shortcut_label("Focus the server filter")) {
    s.hint = fmt::format("{} edits the filter \u00b7 Esc clears it", *key);
  }
  return s;
}

}  // namespace

std::string key_place_text(KeyPlace place) {
  // Memory and SessionOnly both read "memory" here; texts that must tell them apart test for
  // SessionOnly themselves.
  if (place != KeyPlace::Keychain) return "memory";
#ifdef __APPLE__
  return "the macOS Keychain";
#else
  return "the system keychain";
#endif
}

// The two cases with their own builders return first. The remaining ones fill one shared spec, and
// the final else can only be NothingListed, so a new alternative in EmptyKind needs a branch here
// or it will read "No servers".
StateSpec describe(const EmptyKind& kind, const Scene& scene) {
  if (auto* k = std::get_if<kind::Loading>(&kind)) return loading(*k, scene);
  if (auto* k = std::get_if<kind::NoMatch>(&kind)) return no_match(*k);
  StateSpec s;
  if (std::holds_alternative<kind::SteamKeyMissing>(kind)) {
    s.id = "empty-steam-key";
    s.icon = Icon::Key;
    s.title = "Connect your Steam Web API key";
    // SessionOnly gets its own sentence because it must also say that no keychain is available.
    s.text =
        scene.key_place == KeyPlace::SessionOnly
            ? std::string(
                  "The Internet list comes from Steam's Web API. No keychain is available, so "
                  "your key is kept in memory for this session only and used only to list "
                  "servers.")
            : fmt::format(
                  "The Internet list comes from Steam's Web API. Your key is stored only in {} "
                  "and used only to list servers.",
                  key_place_text(scene.key_place));
    key_form(s, "Paste key", scene);
  } else if (auto* rejected = std::get_if<kind::SteamKeyRejected>(&kind)) {
    s.id = "empty-steam-rejected";
    s.icon = Icon::Key;
    s.danger = true;
    s.title = "Steam rejected your key";
    // The phrase is completed by the text below: status 403 gives "Steam answered HTTP 403 for the
    // saved Web API key", no status gives "Steam refused the saved Web API key".
    const std::string answer = rejected->status
                                   ? fmt::format("Steam answered HTTP {} for", *rejected->status)
                                   : std::string("Steam refused");
    s.text = fmt::format(
        "{} the saved Web API key: it may be mistyped or revoked. A new key replaces it in {}.",
        answer,
        scene.key_place == KeyPlace::SessionOnly ? "memory for this session only"
        : scene.key_place == KeyPlace::Memory    ? "memory"
                                                 : "the keychain");
    key_form(s, "Change key", scene);
  } else if (std::holds_alternative<kind::RateLimited>(kind)) {
    s.id = "empty-steam-429";
    s.icon = Icon::Clock;
    s.danger = true;
    s.title = "Steam is rate limiting this IP";
    s.text = "Too many requests (HTTP 429). Wait a minute, then try again.";
    s.buttons = {button("empty-retry", "Try again", Command::Retry)};
    if (auto key = keys::shortcut_label("Refresh all servers")) {
      s.hint = fmt::format("{} refreshes too", *key);
    }
  } else if (auto* failed = std::get_if<kind::Failed>(&kind)) {
    s.id = "empty-failed";
    s.icon = Icon::Plug;
    s.danger = true;
    s.title = "Could not load the list";
    s.text = failed->error;
    s.buttons = {button("empty-retry", "Try again", Command::Retry)};
  } else if (auto* masters = std::get_if<kind::MastersFailed>(&kind)) {
    s.id = "empty-masters-failed";
    s.icon = Icon::Plug;
    s.danger = true;
    s.title = masters->count == 1 ? std::string("Could not load the master server")
                                  : fmt::format("Could not load {} master servers", masters->count);
    // Only the first failure is spelled out; with three failures the title carries the number and
    // this text names one master.
    s.text = masters->first;
    s.buttons = {button("empty-retry", "Retry", Command::Retry),
                 button("empty-manage-masters", "Manage masters\u2026", Command::ManageMasters)};
  } else if (std::holds_alternative<kind::NoFavorites>(kind)) {
    s.id = "empty-favorites";
    s.icon = Icon::Star;
    s.title = "No favorites yet";
    s.text = "Save the servers you run or play on to watch their players, ping and map.";
    ButtonSpec add = button("empty-add-server", "Add server", Command::AddServer);
    // Looked up once for both the button and the hint, so the two agree; without a shortcut the
    // hint keeps only its right-click half.
    const auto key = keys::shortcut_label("Add server");
    add.shortcut = key;
    s.buttons = {add, button("empty-browse-internet", "Browse Internet", Command::BrowseInternet)};
    s.hint = key ? fmt::format(
                       "{} adds a server \u00b7 on another tab, right-click a server \u2192 Add "
                       "to favorites",
                       *key)
                 : std::string("On another tab, right-click a server \u2192 Add to favorites");
  } else if (std::holds_alternative<kind::NoHistory>(kind)) {
    s.id = "empty-history";
    s.icon = Icon::Clock;
    s.title = "No history yet";
    s.text = "Servers you connect to or view show up here, newest first.";
    s.buttons = {button("empty-go-favorites", "Go to Favorites", Command::GoFavorites)};
    s.hint = fmt::format("A server counts as viewed once it stays selected for {} s",
                         scene.viewed_after_sec);
  } else {
    s.id = "empty-no-servers";
    s.icon = Icon::ServerList;
    s.title = "No servers";
    s.text = scene.empty_text;
    s.buttons = {button("empty-retry", "Refresh", Command::Retry)};
  }
  return s;
}

}  // namespace panels::list_empty
