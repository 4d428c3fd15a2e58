#pragma once

// masters.json: the directory masters the user turned on and the masters the user typed in,
// with the one validator of typed master addresses and URLs.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/strict.h"
#include "core/result.h"
#include "persist/files.h"

namespace persist::masters {

inline constexpr const char* kFileName = "masters.json";
inline constexpr std::size_t kMaxCustom = 64;
inline constexpr std::size_t kMaxEnabled = 512;
inline constexpr std::size_t kMaxEndpoints = 8;
inline constexpr std::size_t kMaxLabelChars = 64;
inline constexpr std::size_t kMaxUrlBytes = 2048;
inline constexpr std::uint16_t kDefaultMasterPort = 27010;
// 64 masters of 16 endpoints of 2 KiB fit well inside; a larger file is refused unread.
inline constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;

enum class MasterKind { Udp, Http };

// One master endpoint with its display name.
struct Master {
  MasterKind kind = MasterKind::Udp;
  std::string label;     // at most 64 characters, never empty after parse_master
  std::string endpoint;  // Udp: lower-case host, ":", port; Http: the URL as typed, trimmed

  // "url:" and the endpoint for Http, "udp:" and the lower-cased endpoint for Udp.
  std::string key() const;
  bool operator==(const Master&) const = default;
};

// A label and an address or URL as typed, checked: the master, or the text to show.
qlm_core::Result<Master, std::string> parse_master(std::string_view label, std::string_view input);

// Keys of a JSON object this program does not read, kept in file order.
using Extra = std::vector<std::pair<std::string, qlm_core::json::Value>>;

// One master the user added.
struct CustomMaster {
  Master master;
  std::vector<std::string> http;  // list URLs, at most 8; the main endpoint first when Http
  std::vector<std::string> udp;   // "host:port" addresses, at most 8; likewise for Udp
  Extra extra;
  bool enabled = false;

  // A custom master holding only its main endpoint.
  static CustomMaster make(Master master, bool enabled);
  // "custom:" followed by the main master's key.
  std::string id() const;
  bool operator==(const CustomMaster&) const = default;
};

// The contents of masters.json.
struct MastersFile {
  std::vector<CustomMaster> custom;       // at most 64, ids unique
  Extra extra;                            // top-level keys kept as read
  std::set<std::string> enabled_masters;  // enabled directory master ids, byte order, <= 512

  // The file's text, or the reader's error text.
  static qlm_core::Result<MastersFile, std::string> parse(std::string_view text);
  std::string serialize() const;

  // Adds the master turned on, or relabels and turns on the custom master with its key;
  // gives the custom id, or nothing when 64 custom masters exist.
  std::optional<std::string> add_custom(Master master);
  // Turns a custom or directory master on or off; gives whether anything changed. An
  // unknown id that begins with "custom:" changes nothing.
  bool set_enabled(std::string_view id, bool on);
  // The first custom master whose id equals `id`, or none.
  const CustomMaster* custom_by_id(std::string_view id) const;
  CustomMaster* custom_by_id(std::string_view id);
  // Removes every custom master with this id; gives whether one was removed.
  bool remove_custom(std::string_view id);

  bool operator==(const MastersFile&) const = default;
};

struct Loaded {
  MastersFile file;
  std::optional<std::string> error;  // "Could not read {}: {}"
  bool damaged = false;              // the file exists but could not be used: copy it aside
};

// Reads masters.json of the folder. Never fails: a missing file is the empty default.
Loaded load_file(const std::filesystem::path& config_dir);

// Writes masters.json of the folder.
IoResult save_file(const std::filesystem::path& config_dir, const MastersFile& file);

// Where an unusable masters.json is copied before it is first written over.
std::filesystem::path damaged_copy_path(const std::filesystem::path& config_dir);
// Copies masters.json there, replacing an earlier copy; nothing to copy is no error.
IoResult copy_damaged(const std::filesystem::path& config_dir);

}  // namespace persist::masters
