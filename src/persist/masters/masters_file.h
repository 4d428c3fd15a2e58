#pragma once

// The user's master choice in memory. Stand-in: reading and writing masters.json, the
// address validator and the edit limits arrive with the masters subsystem; until then the
// choice starts empty every run and lives in memory only.

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace persist::masters {

enum class MasterKind { Udp, Http };

// One master endpoint with its display name.
struct Master {
  MasterKind kind = MasterKind::Udp;
  std::string label;
  std::string endpoint;  // Udp: "host:port" in lower case; Http: the URL as typed

  // "url:" and the endpoint for Http, "udp:" and the lower-cased endpoint for Udp.
  std::string key() const;
  bool operator==(const Master&) const = default;
};

// One master the user added.
struct CustomMaster {
  Master master;
  std::vector<std::string> http;  // list URLs; the main endpoint first when it is Http
  std::vector<std::string> udp;   // "host:port" addresses; likewise for Udp
  bool enabled = false;

  // A custom master holding only its main endpoint.
  static CustomMaster make(Master master, bool enabled);
  // "custom:" followed by the main master's key.
  std::string id() const;
  bool operator==(const CustomMaster&) const = default;
};

// The contents of masters.json.
struct MastersFile {
  std::vector<CustomMaster> custom;
  std::set<std::string> enabled_masters;  // enabled directory master ids, byte order

  // The first custom master whose id equals `id`, or none.
  const CustomMaster* custom_by_id(std::string_view id) const;
  CustomMaster* custom_by_id(std::string_view id);
  // Turns a custom or directory master on or off; gives whether anything changed. An
  // unknown id that begins with "custom:" changes nothing.
  bool set_enabled(std::string_view id, bool on);

  bool operator==(const MastersFile&) const = default;
};

}  // namespace persist::masters
