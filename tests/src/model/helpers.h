/*
 * Builds model objects from a few plain values for the model tests. The helpers chain: info()
 * makes a server's answer, ok() wraps it as a query result, answered() applies that to a fresh
 * live state, and row() turns an entry and its state into the row under test.
 */
#pragma once

#include <optional>
#include <string>

#include "model/list/row.h"
#include "model/server/entry.h"
#include "model/server/live.h"

namespace model_test {

inline model::server::Entry entry(const std::string& address,
                                  qlm_core::a2s::Engine engine = qlm_core::a2s::Engine::Source) {
  return model::server::Entry::make(address, engine);
}

inline qlm_core::a2s::ServerInfo info(const std::string& name, const std::string& map, int players,
                                      int max_players, int bots = 0) {
  qlm_core::a2s::ServerInfo i;
  i.name = name;
  i.map = map;
  // The counts are narrowed to 8 bits, so callers must stay within 0 to 255; 256 would become 0.
  i.players = static_cast<std::uint8_t>(players);
  i.max_players = static_cast<std::uint8_t>(max_players);
  i.bots = static_cast<std::uint8_t>(bots);
  // The app id filter cases count on 240.
  i.app_id = 240;
  return i;
}

inline model::server::QueryResult ok(const qlm_core::a2s::ServerInfo& i, double ping) {
  return qlm_core::a2s::InfoAnswer{i, ping};
}

inline model::server::QueryResult fail(const std::string& error = "no response from server") {
  // A result made from a string is a failure with that text; one made from an InfoAnswer is a
  // success.
  return model::server::QueryResult(std::string(error));
}

inline model::server::Live answered(const qlm_core::a2s::ServerInfo& i, double ping) {
  model::server::Live live;
  live.apply(ok(i, ping), 100);
  return live;
}

inline model::list::Row row(const model::server::Entry& e, const model::server::Live& live = {},
                            const std::optional<std::string>& country = std::nullopt) {
  static const model::list::CountryLookup none;
  // The row is built as number 1, whatever the entry.
  return model::list::row_text(1, e, live, country, none);
}

}  // namespace model_test
