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
// application hands in its icon table; the default has no flags and knows every region.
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

// How good a ping is: under 80 ms good, under 150 ms fair, else (also NaN) bad. Views pick
// the colours.
enum class PingBand : std::uint8_t { None, Good, Fair, Bad };
PingBand ping_band(double ms);

inline constexpr std::string_view kQuerying = "querying…";
inline constexpr std::string_view kDash = "—";

// The precomputed display row of one entry: every text the table draws, plus the keys and
// numbers that filtering and sorting read, so neither ever formats or lower-cases. The texts
// live back to back in one buffer, so a row costs one allocation.
class Row {
 public:
  // The texts in the order row_text writes them.
  enum Part : std::uint8_t {
    kIndexCell,
    kNameCell,
    kNameKey,
    kMapCell,
    kMapKey,
    kPlayersCell,
    kPingCell,
    kGroupCell,
    kGroupKey,
    kMasterCell,
    kMasterKey,
    kSearch,
    kCountry,
    kPartCount,
  };

  std::string_view part(Part p) const {
    std::uint32_t begin = p == 0 ? 0 : ends_[p - 1];
    return std::string_view(text_).substr(begin, ends_[p] - begin);
  }

  std::string_view index_cell() const { return part(kIndexCell); }
  std::string_view name_cell() const { return part(kNameCell); }
  std::string_view name_key() const { return part(kNameKey); }  // display name, lower case
  std::string_view map_cell() const { return part(kMapCell); }  // map, error or "querying…"
  std::string_view map_key() const { return part(kMapKey); }
  std::string_view players_cell() const { return part(kPlayersCell); }
  std::string_view ping_cell() const { return part(kPingCell); }
  std::string_view group_cell() const { return part(kGroupCell); }
  std::string_view group_key() const { return part(kGroupKey); }  // for the group sort
  std::string_view master_cell() const { return part(kMasterCell); }
  std::string_view master_key() const { return part(kMasterKey); }
  std::string_view search() const { return part(kSearch); }  // lower-case texts joined by NUL
  std::optional<std::string_view> country() const {
    if (!has_country) return std::nullopt;
    return part(kCountry);
  }

  // For row_text: what was appended to text() since the previous part ends part p.
  std::string& text() { return text_; }
  // Empties the row but keeps the buffer's capacity.
  void reset();
  void end_part(Part p) { ends_[p] = static_cast<std::uint32_t>(text_.size()); }

  FlagImage flag;
  double ping_ms = std::numeric_limits<double>::infinity();
  std::int64_t players = -1;
  std::int64_t max_players = 0;
  std::optional<std::uint32_t> app_id;
  std::optional<Endpoint> endpoint;
  std::optional<RegionCode> region;
  PingBand ping_band = PingBand::None;
  std::uint8_t room = 2;  // 0 full, 1 empty, 2 neither
  bool secure = false;
  bool password = false;
  bool answered = false;
  bool offline = false;
  bool has_info = false;
  bool has_group = false;
  bool has_country = false;

 private:
  std::string text_;
  std::uint32_t ends_[kPartCount] = {};
};

// Builds the row of an entry; `index` is its 1-based position.
Row row_text(std::size_t index, const server::Entry& entry, const server::Live& live,
             const std::optional<std::string>& country, const CountryLookup& lookup);

// The same, reusing the text buffer of a row that is remade.
void row_text_into(Row& row, std::size_t index, const server::Entry& entry,
                   const server::Live& live, const std::optional<std::string>& country,
                   const CountryLookup& lookup);

// The accessible label of an entry's row. Built when asked: a screen reader asks for a few
// rows at a time, and keeping it in every row would cost a large list megabytes.
std::string row_label(const server::Entry& entry, const server::Live& live,
                      const std::optional<std::string>& country);

// "35, Ø40" for an answered server, else "—".
std::string ping_text(const server::Live& live);

// The IPv4 endpoint of a "host:port" address, when the host is a dotted IPv4 address.
std::optional<Endpoint> parse_endpoint(std::string_view address);

}  // namespace model::list
