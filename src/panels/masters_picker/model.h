#pragma once

// The masters picker without its widgets: which rows show, how they group, and every text
// of the pane and of a master row.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sources/directory/directory.h"
#include "sources/masters/book.h"
#include "state/masters/load_status.h"
#include "state/masters/rows.h"

namespace panels::masters_picker {

inline constexpr std::size_t kMaxShown = 200;
inline constexpr std::uint8_t kAllRegions = 255;

// One shown row with its position in the full row list.
struct ShownRow {
  state::masters::MasterRow row;
  std::size_t index = 0;
};

struct Visible {
  std::vector<ShownRow> rows;  // at most 200
  std::size_t total = 0;       // rows that match, before the cut
};

// Rows that match the lower-case query and the region (255: all; a worldwide master
// matches every region; a master without regions only all).
Visible visible_rows(const std::vector<state::masters::MasterRow>& all, std::string_view query,
                     std::uint8_t region);

// One entry of the list: a group header or a master row.
struct Item {
  struct Header {
    std::string operator_name;  // as the group's first member writes it
    std::size_t count = 0;      // 2 or more
  };
  struct Row {
    state::masters::MasterRow row;
    std::size_t index = 0;
    bool grouped = false;
  };
  std::variant<Header, Row> value;
};

// Groups directory masters that share an operator (letter case ignored) where the group's
// first member stands; custom masters and masters without an operator stand alone.
std::vector<Item> layout(std::vector<ShownRow> rows);

// The last fetch-now of one master.
struct Fetch {
  struct Running {};
  struct Done {
    std::vector<sources::masters::MasterServer> servers;
  };
  struct Failed {
    std::string text;
  };
  std::variant<Running, Done, Failed> value;
};

// The colour of a status line, named as the palette names it.
enum class Tone : std::uint8_t { Green, Red, Amber, Grey, Dim, Light, White };

struct Line {
  std::string text;
  Tone tone = Tone::Grey;
  bool operator==(const Line&) const = default;
};

// "{} server" / "{} servers" with the count digit-grouped.
std::string servers_text(std::uint64_t count);
// The directory service's last check: "Online · …", "Offline…" or "No live status yet".
Line live_text(const std::optional<sources::directory::MasterStatus>& status, std::int64_t now);
// How the master's list loaded in the Masters source.
Line load_text(const state::masters::LoadStatus& status);
// The line of a fetch-now; none without one.
std::optional<Line> fetch_line(const Fetch* fetch);
// The load line beside a fetch-now: none when the fetch failed with the same text, which its
// own line already says.
std::optional<Line> load_line(const state::masters::LoadStatus& status, const Fetch* fetch);
// The live line of a row: the custom text, or the directory's check.
Line row_live_line(const state::masters::MasterRow& row, std::int64_t now);
// Operator (unless grouped, custom or empty) and game names, joined by " · ".
std::string detail_text(const state::masters::MasterRow& row, bool grouped);
// "{name}, enabled|not enabled{, regions}, {live line}".
std::string accessible_label(const state::masters::MasterRow& row, const std::string& live);
// "12 masters · 3 enabled", or "{} of {} match" while a search or region filter is set.
std::string summary_text(std::size_t all, std::size_t enabled, std::size_t total, bool filtered);
// "{} more; refine the search to see them."
std::string more_text(std::size_t more);

// The region drop-down: its option texts and the region each option stands for.
const std::vector<std::string>& region_options();
std::uint8_t region_of_option(std::size_t index);
// The display name of a region code 0 to 7.
std::string_view region_name(std::uint8_t code);

}  // namespace panels::masters_picker
