/*
 * Packs row ids and addresses into one growing string and keeps begin and end offsets, which stay
 * valid when the buffer reallocates, as views would not.
 */
#include "services/query/targets.h"

namespace services::query {

Targets::Targets(std::vector<Target> targets) {
  std::size_t bytes = 0;
  // An upper bound: an address that add() finds inside its row id takes no extra room.
  for (const auto& t : targets) bytes += t.row_id.size() + t.address.size();
  reserve(targets.size(), bytes);
  for (const auto& t : targets) add(t.row_id, t.address, t.engine);
}

void Targets::reserve(std::size_t count, std::size_t text_bytes) {
  items_.reserve(count);
  text_.reserve(text_bytes);
}

void Targets::add(std::string_view row_id, std::string_view address, qlm_core::a2s::Engine engine) {
  Item item;
  item.engine = engine;
  item.id_begin = static_cast<std::uint32_t>(text_.size());
  text_ += row_id;
  item.id_end = static_cast<std::uint32_t>(text_.size());
  // With an empty buffer, "e:host:1" and "host:1" give the id 0 to 8 and the address 2 to 8.
  if (row_id.size() >= address.size() && row_id.ends_with(address)) {
    item.address_begin = item.id_end - static_cast<std::uint32_t>(address.size());
    item.address_end = item.id_end;
  } else {
    item.address_begin = item.id_end;
    text_ += address;
    item.address_end = static_cast<std::uint32_t>(text_.size());
  }
  items_.push_back(item);
}

Target Targets::at(std::size_t i) const {
  return Target{std::string(row_id(i)), std::string(address(i)), engine(i)};
}

}  // namespace services::query
