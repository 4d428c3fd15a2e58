/*
 * Works out the content shown for the active source list. info_content settles the kind in a fixed
 * order: the no-server cases first, then a summary for two or more selected rows, then a blank for
 * a missing focus, and last the focused server. summary and single fill the InfoContent passed to
 * them, appending blocks and buttons in the order they appear on screen. That order and the button
 * labels matter to the panel, which compares old and new content position by position to decide
 * what it can keep.
 */
#include "panels/info/content.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/text/utf8.h"
#include "keys/shortcuts.h"
#include "model/list/row.h"
#include "services/game_icons/cache.h"
#include "state/browser/browser.h"

namespace panels::info {

namespace {

using persist::layout::SourceTab;

Piece text(std::string value, std::uint32_t colour = kBright) {
  Piece p;
  p.text = std::move(value);
  p.colour = colour;
  return p;
}

// The action is kept as a name rather than a callback, so a Piece can still be compared with ==.
Piece link(std::string id, std::string label, std::string accessible, std::string_view action) {
  Piece p;
  p.kind = Piece::Kind::Link;
  p.id = std::move(id);
  p.text = std::move(label);
  p.accessible = std::move(accessible);
  p.action = std::string(action);
  p.colour = kLinkBlue;
  return p;
}

Line line(std::string label, std::vector<Piece> pieces) {
  Line l;
  l.label = std::move(label);
  l.pieces = std::move(pieces);
  return l;
}

// The description is the lookup key. Without a shortcut the result is empty, and the panel then
// sets none on the button.
std::string shortcut_of(std::string_view description) {
  return keys::shortcut_label(description).value_or(std::string());
}

// Changes only a first byte from a to z, so "linux" becomes "Linux", while an empty word or one
// that starts with a digit or a non-ASCII character comes back as it was.
std::string capitalised(std::string_view word) {
  std::string out(word);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = char(out[0] - 'a' + 'A');
  return out;
}

// "{version} ({Environment})"; a part the server leaves empty is left out, a missing version
// reads as a dash, never as a blank before the parenthesis.
std::string version_text(const qlm_core::a2s::ServerInfo& info) {
  // Trimmed before the test, so a version made only of spaces counts as missing too: with the
  // environment "linux" it reads as the dash followed by "(Linux)".
  const std::string_view given = qlm_core::text::trim(info.version);
  const std::string version(given.empty() ? model::list::kDash : given);
  const std::string_view environment = qlm_core::text::trim(info.environment);
  if (environment.empty()) return version;
  return fmt::format("{} ({})", version, capitalised(environment));
}

// The counts come from one selection_summary call, so the lines and the labels agree with each
// other.
void summary(InfoContent& c, state::browser::Browser& browser) {
  const auto& list = browser.active_list().list();
  const auto s = list.selection_summary();
  const bool favorites = browser.active() == SourceTab::Favorites;
  // The selected rows that are not demo rows: 5 selected with 2 demo give 3. The min keeps the
  // unsigned subtraction from wrapping, so the result is never below 0. At 0 the buttons that use
  // n are disabled, not left out.
  const std::uint64_t n = s.selected - std::min(s.demo, s.selected);
  c.kind = InfoContent::Kind::Summary;
  c.accessible = fmt::format("{} servers selected", s.selected);
  c.blocks.push_back(line("Selected", {text(fmt::format("{} servers", s.selected))}));
  c.blocks.push_back(line("Players", {text(fmt::format("{} / {} slots", s.players, s.slots))}));
  std::string status = fmt::format("{} online, {} offline", s.answered, s.offline);
  // What remains after the answered and offline rows: 10 selected, 6 online and 3 offline leave 1.
  // It is mentioned only when it is not zero, and the min again guards against wrapping.
  const std::uint64_t unanswered = s.selected - std::min(s.selected, s.answered + s.offline);
  if (unanswered != 0) status += fmt::format(", {} not answered yet", unanswered);
  c.blocks.push_back(line("Status", {text(std::move(status), kNeutral)}));
  if (s.demo != 0) {
    c.blocks.push_back(
        line("Demo rows", {text(fmt::format("{} (left out of the actions)", s.demo), kDim)}));
  }
  // The count is part of this label and of the Remove label below, one of which is present on
  // every tab. A changed n therefore makes show_in_place refuse, and the body is rebuilt.
  if (!favorites) {
    c.buttons.push_back({Command::AddFavoritesBulk, "add-favorites-bulk",
                         fmt::format("Add {} to favorites", n), "", "", n == 0, false});
  }
  c.buttons.push_back({Command::CopyAddressesBulk, "copy-addresses-bulk", "Copy addresses",
                       fmt::format("Copy {} addresses, one per line", s.selected),
                       shortcut_of("Copy ip:port"), false, false});
  if (browser.active() != SourceTab::Internet) {
    c.buttons.push_back(
        {Command::CheckListingBulk, "check-listing-bulk", "Check listing",
         fmt::format("Check whether the {} selected servers are on Steam's list", n), "", n == 0,
         false});
  }
  if (favorites) {
    // A default ButtonSpec has the command Spacer, so this is the gap that sets the dangerous
    // button apart.
    c.buttons.push_back({});
    c.buttons.push_back({Command::RemoveServersBulk, "remove-servers-bulk",
                         fmt::format("Remove {}…", n), "", "", n == 0, true});
  }
  c.footnote =
      "Connect, Edit and the Players / Rules / RCON tabs use the focused row (marked on the "
      "left). Esc keeps only that one.";
}

// The index must lie within entries(), and live() and rows() are read at the same position.
// info_content checks it before the call.
void single(InfoContent& c, state::browser::Browser& browser, std::size_t index,
            services::game_icons::GameIcons* game_icons) {
  const auto& list = browser.active_list().list();
  const auto& entry = list.entries()[index];
  const auto& live = list.live()[index];
  const auto& row = list.rows()[index];
  const bool favorites = browser.active() == SourceTab::Favorites;
  // Whether the server answered and whether there is info are tested separately below: with info
  // but no current answer, the name still shows, only dimmed.
  const auto* answered = std::get_if<model::server::Answered>(&live.status);
  const qlm_core::a2s::ServerInfo* info = live.info();
  c.kind = InfoContent::Kind::Single;
  c.entry_id = entry.id;
  c.address = entry.address;
  c.accessible = "Server info";

  std::vector<Piece> ip;
  if (row.flag) {
    Piece flag;
    flag.kind = Piece::Kind::Flag;
    flag.flag = row.flag;
    ip.push_back(std::move(flag));
  }
  Piece address = text(entry.address);
  address.mono = true;
  address.address = true;
  address.weight = 700;
  ip.push_back(std::move(address));
  c.blocks.push_back(line("Server IP", std::move(ip)));

  Strip pings;
  pings.ping = true;
  // The scale starts at 100 ms, so low pings stay low: 20 ms fills a fifth of the height. A sample
  // of 250 ms raises the scale to 250, and the other bars shrink to match.
  double top = 100;
  for (double p : live.pings()) {
    // A NaN has no height to draw and would pass straight through the clamp in bar_height.
    // Skipping it leaves no gap, as the samples after it move up.
    if (std::isnan(p)) continue;
    pings.samples.push_back(p);
    top = std::max(top, p);
  }
  pings.scale = top;
  pings.accessible = fmt::format("Ping history: {} samples", pings.samples.size());
  c.blocks.push_back(std::move(pings));

  std::vector<Piece> latency;
  if (answered) {
    std::string mean;
    if (!live.pings().empty()) {
      const double sum = std::accumulate(live.pings().begin(), live.pings().end(), 0.0);
      mean = ", Ø" + rounded(sum / double(live.pings().size()));
    }
    latency.push_back(
        text(rounded(answered->ping_ms) + " ms" + mean, ping_colour(answered->ping_ms)));
  } else {
    latency.push_back(text(std::string(model::list::kDash), kDim));
  }
  // Both links are added whether or not the server answered.
  latency.push_back(
      link("link-latency", "Latency", "Latency history", "dialogs::OpenLatencyHistory"));
  latency.push_back(link("link-traceroute", "Traceroute", "Traceroute to this server",
                         "dialogs::OpenTraceroute"));
  c.blocks.push_back(line("Latency", std::move(latency)));

  c.blocks.push_back(
      line("Server Name", {text(info ? info->name : entry.address, answered ? kBright : kDim)}));
  if (entry.alias) c.blocks.push_back(line("Alias", {text(*entry.alias)}));
  std::vector<Piece> game;
  if (info && game_icons) {
    // Without a cached icon the row simply starts with the game's name.
    if (auto icon = game_icons->get(info->app_id)) {
      Piece p;
      p.kind = Piece::Kind::Icon;
      p.icon = std::move(icon);
      game.push_back(std::move(p));
    }
  }
  game.push_back(text(info ? fmt::format("{} ({})", info->game, info->app_id)
                           : std::string(model::list::kDash)));
  c.blocks.push_back(line("Game", std::move(game)));

  std::vector<Piece> players;
  players.push_back(
      text(answered ? std::string(row.players_cell()) : std::string(model::list::kDash)));
  // The note appears only when the two bot counts differ: with 4 bots from RCON and 0 from the
  // server, it says that the server reports 0.
  if (answered && info && live.rcon_bots && *live.rcon_bots != info->bots) {
    players.push_back(
        text(fmt::format("bots from RCON status; server reports {}", info->bots), kDim));
  }
  c.blocks.push_back(line("Players", std::move(players)));

  Strip counts;
  counts.ping = false;
  for (auto n : live.player_counts()) counts.samples.push_back(double(n));
  // A full server fills the strip: 16 players of 32 slots draw at half height. Without info, 32
  // slots are assumed.
  counts.scale = info ? double(info->max_players) : 32.0;
  counts.accessible = fmt::format("Player history: {} samples", counts.samples.size());
  c.blocks.push_back(std::move(counts));

  c.blocks.push_back(line("History", {link("link-players", "Player History (24h/7D/30D)",
                                           "Player history", "dialogs::OpenPlayerHistory")}));
  c.blocks.push_back(line(
      "Map", {info ? text(info->map, kLinkBlue) : text(std::string(model::list::kDash), kDim)}));
  c.blocks.push_back(
      line("Maps", {link("link-maps", "Map History", "Map history", "dialogs::OpenMapHistory")}));
  c.blocks.push_back(
      line("Version", {text(info ? version_text(*info) : std::string(model::list::kDash))}));
  // The engine comes from the entry, not from the reply, so it is named even before there is any
  // info.
  const char* engine = entry.engine == qlm_core::a2s::Engine::GoldSrc ? "GoldSrc" : "Source";
  c.blocks.push_back(line(
      "Engine", {text(info ? fmt::format("{} ({}, AppID {})", engine, info->folder, info->app_id)
                           : std::string(engine))}));
  // Both branches add the same two rows, so the blocks after them keep their positions when info
  // arrives or goes away.
  if (info) {
    c.blocks.push_back(
        line("AntiCheat", {info->vac ? text("VAC", kGreen) : text("None", kNeutral)}));
    c.blocks.push_back(
        line("Password", {info->password ? text("Yes", kAmber) : text("No", kNeutral)}));
  } else {
    c.blocks.push_back(line("AntiCheat", {text(std::string(model::list::kDash), kNeutral)}));
    c.blocks.push_back(line("Password", {text(std::string(model::list::kDash), kNeutral)}));
  }
  const auto& results = browser.listing().results;
  // Results are looked up by address, and an address without a result gets no Steam row at all.
  if (auto it = results.find(entry.address); it != results.end()) {
    using Kind = sources::steam::Listing::Kind;
    switch (it->second.kind) {
      case Kind::Listed:
        c.blocks.push_back(line("Steam", {text("Listed on Steam", kGreen)}));
        break;
      case Kind::NotListed:
        c.blocks.push_back(line("Steam", {text("Not listed on Steam", kAmber)}));
        break;
      case Kind::Failed:
        c.blocks.push_back(line("Steam", {text("Not checked: " + it->second.text, kDim)}));
        break;
    }
  }
  if (entry.group) c.blocks.push_back(line("Group", {text(*entry.group)}));
  if (entry.notes) {
    Line notes;
    notes.label = "Notes";
    notes.id = "info-notes";
    notes.accessible = "Notes: " + *entry.notes;
    std::string_view rest = *entry.notes;
    // Splits at each newline and keeps empty lines: "a", an empty line and "b" give three entries,
    // and a newline at the end adds an empty last one. When no newline is left, end is npos and
    // substr takes the whole rest.
    for (;;) {
      const auto end = rest.find('\n');
      notes.lines.emplace_back(rest.substr(0, end));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
    c.blocks.push_back(std::move(notes));
  }
  // Comes last, so an error that appears or clears moves no other block.
  if (const auto* failed = std::get_if<model::server::Failed>(&live.status)) {
    c.blocks.push_back(line("Error", {text(failed->error, kRed)}));
  }

  // Outside the favorites, and for a demo row, the Edit button stays in place but is disabled.
  c.buttons.push_back({Command::Edit, "edit-server", "Edit…", "Edit server: alias, group and notes",
                       shortcut_of("Edit the selected server"), !favorites || entry.demo, false});
  c.buttons.push_back({Command::CopyAddress, "copy-address", "Copy address",
                       "Copy " + entry.address, "", false, false});
  c.buttons.push_back({Command::Connect, "connect-server", "Connect",
                       "Connect with Steam to " + entry.address, "", false, false});
  c.buttons.push_back({});
  // The last button differs in command and id between the favorites and the other tabs, so moving
  // between them makes show_in_place refuse.
  if (!favorites) {
    c.buttons.push_back(
        {Command::AddFavorite, "add-favorite", "Add to favorites", "", "", false, false});
  } else {
    c.buttons.push_back(
        {Command::RemoveServer, "remove-server", "Remove server", "", "", entry.demo, true});
  }
}

}  // namespace

std::uint32_t ping_colour(double ms) {
  switch (model::list::ping_band(ms)) {
    case model::list::PingBand::Good:
      return kGreen;
    case model::list::PingBand::Fair:
      return kAmber;
    default:
      return kRed;
  }
}

std::string rounded(double value) {
  return fmt::format("{}", static_cast<long long>(std::llround(value)));
}

// A player count of 0 still draws 1.1 of 22 px, and a server that reports 0 slots is divided by 1
// instead of 0. A sample above the scale stops at the full height.
double bar_height(double sample, double scale, double full) {
  const double s = std::max(1.0, scale);
  return full * std::clamp(sample / s, 0.05, 1.0);
}

InfoContent info_content(state::browser::Browser& browser,
                         services::game_icons::GameIcons* game_icons) {
  InfoContent c;
  c.no_server = list_empty::no_server_case(browser);
  if (c.no_server != list_empty::NoServer::Server) {
    c.kind = InfoContent::Kind::Empty;
    c.source = browser.active();
    // The key hint is given only when the list has visible rows to move through.
    if (!browser.active_list().list().visible().empty()) {
      const auto filter = keys::shortcut_label("Focus the server filter");
      // The filter part is left out when no shortcut is set for it.
      c.empty_hint = "↑ ↓ select · Enter shows players" +
                     (filter && !filter->empty() ? " · " + *filter + " filters" : std::string());
    }
    return c;
  }
  const auto& list = browser.active_list().list();
  // Several selected rows win over the focus. With one or none, the focused row is shown, whether
  // or not it is the selected one.
  if (list.selection_summary().selected >= 2) {
    summary(c, browser);
    return c;
  }
  // single uses this index unchecked, so a focus that is absent or past the end of the entries
  // must stop here.
  if (!list.selection().focus() || *list.selection().focus() >= list.entries().size()) {
    c.kind = InfoContent::Kind::Blank;
    return c;
  }
  single(c, browser, *list.selection().focus(), game_icons);
  return c;
}

}  // namespace panels::info
