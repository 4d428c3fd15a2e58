#pragma once

// The shared state of the Masters list source: the fetch specs the masters state writes and
// the per-master lists the source's tasks write, behind one mutex.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "model/server/entry.h"

namespace sources::masters {

// What the fetch of one enabled master needs.
struct MasterSpec {
  std::vector<std::string> http;
  std::vector<std::string> udp;
  std::vector<std::uint32_t> games;
  std::shared_ptr<const std::string> id;     // the Book's key for this master
  std::shared_ptr<const std::string> label;  // the rows' origin label
  std::uint8_t region = 255;                 // Valve region code; 255 all regions

  bool operator==(const MasterSpec& other) const;
};

// One game server as a master listed it.
struct MasterServer {
  std::string address;
  std::optional<std::string> name;
  std::optional<std::string> group;
  std::optional<std::string> map;
  std::optional<std::uint32_t> players;
  std::optional<std::uint32_t> max_players;

  bool operator==(const MasterServer&) const = default;
};

enum class Via : std::uint8_t { Http, Udp };

struct NotLoaded {};
struct Loading {};
struct Listed {};
struct Failed {
  std::string text;
};
using Phase = std::variant<NotLoaded, Loading, Listed, Failed>;

using ServerList = std::shared_ptr<const std::vector<MasterServer>>;

// The latest list and load phase of one master.
struct MasterState {
  std::optional<std::string> note;
  Phase phase = NotLoaded{};
  ServerList servers;  // none until a first list arrives
  std::optional<Via> via;
};

// The outcome of one master's fetch: the list, or an error text.
struct FetchedList {
  std::vector<MasterServer> servers;
  Via via = Via::Http;
  std::optional<std::string> note;
  bool operator==(const FetchedList&) const = default;
};
using FetchResult = std::variant<FetchedList, std::string>;

// What one master's task tells the refresh driver.
struct Progress {
  struct Partial {
    std::vector<MasterServer> servers;  // every server found so far
  };
  struct Done {
    FetchResult result;
  };
  std::variant<Partial, Done> value;
};

// Shared between the masters state (specs) and the source's tasks (states); every access
// holds `mutex`.
struct Book {
  std::mutex mutex;
  std::vector<MasterSpec> specs;
  std::unordered_map<std::string, MasterState> states;
  bool stale = false;

  // Replaces the specs; a master keeps its state only when its addresses and region are
  // unchanged. Call with `mutex` held.
  void set_specs(std::vector<MasterSpec> next);
};

// The specs to fetch: all when stale or nothing was fetched yet, else the not-loaded ones.
// Call with the Book's mutex held.
std::vector<MasterSpec> pending_specs(const Book& book);
// (spec, list) for every master with a list, in spec order. Call with the mutex held.
std::vector<std::pair<MasterSpec, ServerList>> listed_pairs(const Book& book);

// One row per normalised address, in first-seen order, with every listing master as an
// origin; the first master decides the group and the preview, later ones fill gaps.
std::vector<model::server::Entry> merge(
    const std::vector<std::pair<MasterSpec, ServerList>>& pairs);

}  // namespace sources::masters
