#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/a2s/types.h"
#include "model/server/heap_optional.h"

namespace model::server {

// "source" or "goldsrc": the first part of every row id.
std::string_view engine_name(qlm_core::a2s::Engine engine);

// The row id of a server: engine name, a colon and the canonical address.
std::string make_id(qlm_core::a2s::Engine engine, std::string_view address);

// A master server that listed a row. The texts are shared by every row the master listed.
struct Origin {
  std::shared_ptr<const std::string> master_id;
  std::shared_ptr<const std::string> master_name;

  bool operator==(const Origin& other) const;
};

// What a list source said about a server before the server itself answered.
struct SourceReport {
  std::optional<std::string> name;  // trimmed, never empty
  std::optional<std::string> map;   // trimmed, never empty
  std::optional<std::uint32_t> players;
  std::optional<std::uint32_t> max_players;
  std::optional<std::uint32_t> app_id;
  std::optional<bool> secure;

  bool operator==(const SourceReport&) const = default;
};

// One row's server as its list knows it, without asking the server.
struct Entry {
  std::string id;       // make_id(engine, address)
  std::string address;  // canonical "host:port" (parse_address)
  qlm_core::a2s::Engine engine = qlm_core::a2s::Engine::Source;
  // The optional fields are on the heap: most rows of a large list have none of them.
  HeapOptional<std::string> alias;  // never empty
  HeapOptional<std::string> group;  // never empty
  HeapOptional<std::string> notes;  // never empty
  std::vector<Origin> origins;      // at most one per master, in merge order
  HeapOptional<SourceReport> report;
  bool demo = false;

  // An entry with its id filled from the engine and the canonical address.
  static Entry make(std::string address, qlm_core::a2s::Engine engine);

  bool operator==(const Entry&) const = default;
};

}  // namespace model::server
