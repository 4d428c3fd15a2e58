/*
 * Builds row ids from engine and address, and compares origins by their text, not by which string
 * object holds it.
 */
#include "model/server/entry.h"

namespace model::server {

std::string_view engine_name(qlm_core::a2s::Engine engine) {
  return engine == qlm_core::a2s::Engine::GoldSrc ? "goldsrc" : "source";
}

std::string make_id(qlm_core::a2s::Engine engine, std::string_view address) {
  std::string_view name = engine_name(engine);
  std::string id;
  id.reserve(name.size() + 1 + address.size());
  id.append(name).append(1, ':').append(address);
  return id;
}

static bool same_text(const std::shared_ptr<const std::string>& a,
                      const std::shared_ptr<const std::string>& b) {
  // Rows sharing a master's string match here without reading the text; two nulls are equal, one
  // null is not.
  if (a == b) return true;
  if (!a || !b) return false;
  return *a == *b;
}

bool Origin::operator==(const Origin& other) const {
  return same_text(master_id, other.master_id) && same_text(master_name, other.master_name);
}

Entry Entry::make(std::string address, qlm_core::a2s::Engine engine) {
  Entry entry;
  // The id must be built before the address is moved from.
  entry.id = make_id(engine, address);
  entry.address = std::move(address);
  entry.engine = engine;
  return entry;
}

}  // namespace model::server
