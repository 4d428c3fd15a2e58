#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/list/row.h"
#include "panels/list_empty/no_server.h"
#include "persist/layout/layout.h"

namespace state::browser {
class Browser;
}

// What the "Server info" panel shows, worked out from the browser as plain values, so the
// panel rebuilds its elements only when this changes.
namespace panels::info {

inline constexpr std::uint32_t kBright = 0xFAFAFAFF;
inline constexpr std::uint32_t kNeutral = 0xD4D4D4FF;
inline constexpr std::uint32_t kDim = 0xA1A1A1FF;
inline constexpr std::uint32_t kHint = 0x929292FF;
inline constexpr std::uint32_t kGreen = 0x5CDC78FF;
inline constexpr std::uint32_t kAmber = 0xF59E0BFF;
inline constexpr std::uint32_t kRed = 0xFF6467FF;
inline constexpr std::uint32_t kLinkBlue = 0x78BFF9FF;
inline constexpr std::uint32_t kPlayerBar = 0x00BC7DB0;  // green at 69 %

// Below 80 ms green, below 150 ms amber, else red.
std::uint32_t ping_colour(double ms);
// To the nearest whole number, halves away from zero.
std::string rounded(double value);

// One element of a row's value area.
struct Piece {
  enum class Kind { Text, Link, Flag };
  Kind kind = Kind::Text;
  std::string text;
  std::uint32_t colour = kBright;
  bool mono = false;
  int weight = 400;
  std::string id;          // links
  std::string accessible;  // links
  std::string action;      // links: the action a click dispatches
  model::list::FlagImage flag;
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

InfoContent info_content(state::browser::Browser& browser);

}  // namespace panels::info
