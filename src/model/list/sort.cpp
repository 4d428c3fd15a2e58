/*
 * Orders list rows by a chosen column, in two ways that must agree. sort_order compares two rows
 * directly; sort_item packs a row into integer keys that SortItemLess compares, falling back to
 * the text when the packed prefixes tie. sort_indices builds one item per index, sorts the items
 * and writes their indices back. Any change to a column's order or tie-breaks has to be made on
 * both paths.
 */
#include "model/list/sort.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>

namespace model::list {

namespace {

// Indexed by the numeric SortKey value in both parse and text, so the order here must match the
// enum.
constexpr std::array<std::string_view, 7> kKeyTexts = {"index", "name",  "map",   "players",
                                                       "ping",  "group", "master"};

// Maps a double onto an unsigned key in IEEE 754 total order.
std::uint64_t total_order_key(double value) {
  auto bits = std::bit_cast<std::uint64_t>(value);
  // Negative values have all bits inverted, so a larger magnitude gives a smaller key; the others
  // only gain the top bit, which puts them above every negative. Thus -2.0 < -1.0 < -0.0 < +0.0,
  // and even NaN gets a fixed place, which a plain double comparison would not give.
  return (bits & (std::uint64_t{1} << 63)) ? ~bits : bits | (std::uint64_t{1} << 63);
}

int compare_u64(std::uint64_t a, std::uint64_t b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

int compare_i64(std::int64_t a, std::int64_t b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

int compare_text(std::string_view a, std::string_view b) {
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Rows with a text go before rows without, then the texts byte by byte.
int compare_optional_text(bool has_a, std::string_view a, bool has_b, std::string_view b) {
  if (has_a != has_b) return has_a ? -1 : 1;
  return has_a ? compare_text(a, b) : 0;
}

// The key's own order of a against b, before direction and tie-breaks.
int key_order(SortKey key, const Row& a, const Row& b, std::size_t ia, std::size_t ib) {
  switch (key) {
    case SortKey::Index:
      return compare_u64(ia, ib);
    case SortKey::Name:
      return compare_text(a.name_key(), b.name_key());
    case SortKey::Map:
      return compare_text(a.map_key(), b.map_key());
    case SortKey::Players:
      if (int c = compare_i64(a.players, b.players)) return c;
      return compare_i64(a.max_players, b.max_players);
    case SortKey::Ping:
      return compare_u64(total_order_key(a.ping_ms), total_order_key(b.ping_ms));
    case SortKey::Group:
      return compare_optional_text(a.has_group, a.group_key(), b.has_group, b.group_key());
    case SortKey::Master:
      return compare_optional_text(!a.master_key().empty(), a.master_key(), !b.master_key().empty(),
                                   b.master_key());
  }
  return 0;
}

bool answered_first(SortKey key) {
  return key == SortKey::Players || key == SortKey::Ping;
}

// Eight bytes from `from` big-endian, zero-padded, so comparing these numbers in order
// agrees with a byte compare of the texts whenever they differ.
std::uint64_t text_prefix(std::string_view text, std::size_t from = 0) {
  unsigned char bytes[8] = {};
  // An offset at or past the end leaves all eight bytes zero and keeps the subtraction below from
  // wrapping. For example, "ab" from 0 gives 0x6162000000000000 and from 8 gives 0.
  if (from < text.size()) {
    std::memcpy(bytes, text.data() + from, std::min<std::size_t>(8, text.size() - from));
  }
  std::uint64_t value = 0;
  for (unsigned char b : bytes) value = (value << 8) | b;
  return value;
}

std::uint64_t signed_key(std::int64_t v) {
  // Flipping the sign bit makes unsigned order match signed order: -1 becomes 0x7FFF..., 0 becomes
  // 0x8000..., so -1 still sorts first.
  return static_cast<std::uint64_t>(v) ^ (std::uint64_t{1} << 63);
}

}  // namespace

std::optional<SortKey> SortKey::parse(std::string_view text) {
  for (std::size_t i = 0; i < kKeyTexts.size(); ++i) {
    if (kKeyTexts[i] == text) return SortKey(static_cast<Value>(i));
  }
  return std::nullopt;
}

std::string_view SortKey::text() const {
  auto i = static_cast<std::size_t>(value_);
  return i < kKeyTexts.size() ? kKeyTexts[i] : kKeyTexts[0];
}

bool sort_order(SortKey key, bool descending, const std::vector<Row>& rows, std::size_t a,
                std::size_t b) {
  const Row& ra = rows[a];
  const Row& rb = rows[b];
  // Decided before the direction is applied, so unanswered rows stay last when descending too.
  if (answered_first(key) && ra.answered != rb.answered) return ra.answered;
  int c = key_order(key, ra, rb, a, b);
  if (descending) c = -c;
  if (c != 0) return c < 0;
  // Rows equal in players and max players go by lower ping first, whichever the direction.
  if (key == SortKey::Players) {
    std::uint64_t pa = total_order_key(ra.ping_ms);
    std::uint64_t pb = total_order_key(rb.ping_ms);
    if (pa != pb) return pa < pb;
  }
  // The entry index settles what is left, ascending in both directions, so two different rows
  // never compare equal.
  return a < b;
}

SortItem sort_item(SortKey key, bool descending, const Row& row, std::size_t index) {
  SortItem item;
  // Narrowed to 32 bits, so entry indices must stay below 2^32.
  item.index = static_cast<std::uint32_t>(index);
  switch (key) {
    case SortKey::Index:
      item.k1 = index;
      break;
    case SortKey::Name:
    case SortKey::Map:
      item.text = key == SortKey::Name ? row.name_key() : row.map_key();
      item.k1 = text_prefix(item.text);
      item.k2 = text_prefix(item.text, 8);
      item.k3 = text_prefix(item.text, 16);
      break;
    case SortKey::Players:
      item.unanswered = !row.answered;
      item.k1 = signed_key(row.players);
      item.k2 = signed_key(row.max_players);
      item.tie = total_order_key(row.ping_ms);
      break;
    case SortKey::Ping:
      item.unanswered = !row.answered;
      item.k1 = total_order_key(row.ping_ms);
      break;
    case SortKey::Group:
      // The presence flag takes k1, leaving 16 bytes of text prefix here against 24 for name and
      // map.
      item.k1 = row.has_group ? 0 : 1;
      item.text = row.group_key();
      item.k2 = text_prefix(item.text);
      item.k3 = text_prefix(item.text, 8);
      break;
    case SortKey::Master:
      item.k1 = row.master_key().empty() ? 1 : 0;
      item.text = row.master_key();
      item.k2 = text_prefix(item.text);
      item.k3 = text_prefix(item.text, 8);
      break;
  }
  // The direction-bound keys flipped, so the comparison is plain ascending.
  if (descending) item.k1 = ~item.k1, item.k2 = ~item.k2, item.k3 = ~item.k3;
  return item;
}

bool SortItemLess::operator()(const SortItem& a, const SortItem& b) const {
  if (a.unanswered != b.unanswered) return a.unanswered < b.unanswered;
  if (a.k1 != b.k1) return a.k1 < b.k1;
  if (a.k2 != b.k2) return a.k2 < b.k2;
  if (a.k3 != b.k3) return a.k3 < b.k3;
  // Equal prefixes do not prove equal texts: they may differ after the packed bytes, or only in
  // trailing zero bytes that look like padding.
  if (by_text) {
    int c = compare_text(a.text, b.text);
    if (c != 0) return descending ? c > 0 : c < 0;
  }
  if (a.tie != b.tie) return a.tie < b.tie;
  return a.index < b.index;
}

SortItemLess SortItemLess::of(SortKey key, bool descending) {
  return {descending, key != SortKey::Players && key != SortKey::Ping};
}

void sort_indices(std::vector<std::size_t>& indices, SortKey key, bool descending,
                  const std::vector<Row>& rows) {
  if (key == SortKey::Index) {
    std::sort(indices.begin(), indices.end());
    if (descending) std::reverse(indices.begin(), indices.end());
    return;
  }
  std::vector<SortItem> items(indices.size());
  for (std::size_t i = 0; i < indices.size(); ++i) {
    // The item's text views the row's own, so rows must stay unchanged until the sort is done.
    items[i] = sort_item(key, descending, rows[indices[i]], indices[i]);
  }
  std::sort(items.begin(), items.end(), SortItemLess::of(key, descending));
  for (std::size_t i = 0; i < items.size(); ++i) indices[i] = items[i].index;
}

}  // namespace model::list
