#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "model/server/entry.h"
#include "model/server/live.h"

class QImage;

namespace model::list {

// A shared, immutable flag picture; null when there is none.
using FlagImage = std::shared_ptr<const QImage>;

// A Valve master-server region byte (0 to 7, 8 for the whole world).
using RegionCode = std::uint8_t;

// What a row needs to know about a lower-case country code: its flag and its region. The
// application hands in its icon table and region lookup; the default knows neither.
class CountryLookup {
 public:
  virtual ~CountryLookup() = default;
  virtual FlagImage flag(std::string_view code) const;
  virtual std::optional<RegionCode> region(std::string_view code) const;
};

// An IPv4 address (first octet most significant) and a port.
struct Endpoint {
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  bool operator==(const Endpoint&) const = default;
};

inline constexpr std::uint32_t kPingGood = 0x5CDC78FF;
inline constexpr std::uint32_t kPingFair = 0xF59E0BFF;
inline constexpr std::uint32_t kPingBad = 0xFF6467FF;
inline constexpr std::uint32_t kPingNone = 0x929292FF;

inline constexpr std::string_view kQuerying = "querying…";
inline constexpr std::string_view kDash = "—";

// The precomputed display row of one entry: every text the table draws, plus the keys and
// numbers that filtering and sorting read, so neither ever formats or lower-cases.
struct Row {
  std::string name_key;
  std::string map_key;
  std::string master_key;
  std::string group_key;  // the group in lower case, for the group sort
  std::string search;     // lower-case texts joined by NUL
  std::optional<std::string> country;
  std::optional<std::uint32_t> app_id;
  std::string index_cell;
  std::string name_cell;
  std::string map_cell;
  std::string players_cell;
  std::string ping_cell;
  std::string group_cell;
  std::string master_cell;
  std::string label;
  FlagImage flag;
  double ping_ms = std::numeric_limits<double>::infinity();
  std::int64_t players = -1;
  std::int64_t max_players = 0;
  std::optional<Endpoint> endpoint;
  std::optional<RegionCode> region;
  std::uint32_t ping_color = kPingNone;
  std::uint8_t room = 2;  // 0 full, 1 empty, 2 neither
  bool secure = false;
  bool password = false;
  bool answered = false;
  bool offline = false;
  bool has_info = false;
  bool has_group = false;
};

// Builds the row of an entry; `index` is its 1-based position.
Row row_text(std::size_t index, const server::Entry& entry, const server::Live& live,
             const std::optional<std::string>& country, const CountryLookup& lookup);

// "35, Ø40" for an answered server, else "—".
std::string ping_text(const server::Live& live);

// The IPv4 endpoint of a "host:port" address, when the host is a dotted IPv4 address.
std::optional<Endpoint> parse_endpoint(std::string_view address);

}  // namespace model::list
