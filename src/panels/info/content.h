#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "icons/icons.h"
#include "kit/style/colours.h"
#include "model/list/row.h"
#include "panels/list_empty/no_server.h"
#include "persist/layout/layout.h"

namespace services::game_icons {
class GameIcons;
}
namespace state::browser {
class Browser;
}

// What the "Server info" panel shows, worked out from the browser as plain values, so the
// panel rebuilds its elements only when this changes.
namespace panels::info {

// The panel's colour names for the palette's colours, 0xRRGGBBAA.
inline constexpr std::uint32_t kBright = kit::style::colours::kText;
inline constexpr std::uint32_t kNeutral = kit::style::colours::kLabel;
inline constexpr std::uint32_t kDim = kit::style::colours::kSecondary;
inline constexpr std::uint32_t kHint = kit::style::colours::kPlaceholder;
inline constexpr std::uint32_t kGreen = kit::style::colours::kGood;
inline constexpr std::uint32_t kAmber = kit::style::colours::kWarning;
inline constexpr std::uint32_t kRed = kit::style::colours::kError;
inline constexpr std::uint32_t kLinkBlue = kit::style::colours::kLink;
inline constexpr std::uint32_t kPlayerBar =
    kit::style::colours::with_alpha(kit::style::colours::kEmerald, 0xB0);  // 69 %

// Below 80 ms green, below 150 ms amber, else red.
std::uint32_t ping_colour(double ms);
// To the nearest whole number, halves away from zero.
std::string rounded(double value);

// One element of a row's value area.
struct Piece {
  enum class Kind { Text, Link, Flag, Icon };
  Kind kind = Kind::Text;
  std::string text;
  std::uint32_t colour = kBright;
  bool mono = false;
  bool address = false;  // a server's address: breaks only at its port's colon
  int weight = 400;
  std::string id;          // links
  std::string accessible;  // links
  std::string action;      // links: the action a click dispatches
  model::list::FlagImage flag;
  icons::SharedPath icon;  // the game icon's file
  bool operator==(const Piece&) const = default;
};

// A label row; `lines` replaces the pieces for the notes block.
struct Line {
  std::string label;
  std::vector<Piece> pieces;
  std::string id;
  std::string accessible;
  std::vector<std::string> lines;
  bool operator==(const Line&) const = default;
};

// A row of bars under a label row.
struct Strip {
  bool ping = true;
  std::vector<double> samples;
  double scale = 1;
  std::string accessible;
  bool operator==(const Strip&) const = default;
};

using Block = std::variant<Line, Strip>;

// 22 px times sample / scale (a scale below 1 counts as 1), kept within 5 % and 100 %.
double bar_height(double sample, double scale, double full = 22);

enum class Command {
  AddFavoritesBulk,
  CopyAddressesBulk,
  CheckListingBulk,
  RemoveServersBulk,
  Edit,
  CopyAddress,
  Connect,
  AddFavorite,
  RemoveServer,
  Spacer,
};

struct ButtonSpec {
  Command command = Command::Spacer;
  std::string id;
  std::string label;
  std::string tooltip;
  std::string shortcut;
  bool disabled = false;
  bool danger = false;
  bool operator==(const ButtonSpec&) const = default;
};

struct InfoContent {
  enum class Kind { Empty, Summary, Single, Blank };
  Kind kind = Kind::Blank;
  // Empty: the no-server case and the hint under its title.
  list_empty::NoServer no_server = list_empty::NoServer::Server;
  persist::layout::SourceTab source = persist::layout::SourceTab::Favorites;
  std::string empty_hint;
  // Summary and Single.
  std::string accessible;
  std::vector<Block> blocks;
  std::vector<ButtonSpec> buttons;
  std::string footnote;
  // Single: the focused entry.
  std::string entry_id;
  std::string address;
  bool operator==(const InfoContent&) const = default;
};

// `game_icons` (may be null) gives the Game row its icon when the cache has one.
InfoContent info_content(state::browser::Browser& browser,
                         services::game_icons::GameIcons* game_icons = nullptr);

}  // namespace panels::info
