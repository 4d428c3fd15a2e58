#pragma once

// The master directory: the known master servers as the directory service lists them,
// fetched, cached in masters-directory.json, or built in.

#include <asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/strict.h"
#include "core/region/region.h"
#include "core/result.h"

namespace sources::directory {

inline constexpr const char* kCacheFileName = "masters-directory.json";
inline constexpr std::size_t kMaxMasters = 2000;
inline constexpr std::uint64_t kMaxBody = 2097152;

// The directory service's last check of one master.
struct MasterStatus {
  bool ok = false;
  std::optional<std::uint32_t> servers;
  std::optional<std::uint32_t> latency_ms;
  std::optional<std::int64_t> checked_at;
  std::optional<std::string> error;
  std::optional<std::string> endpoint;
  bool operator==(const MasterStatus&) const = default;
};

// The status object as read, before cleaning.
struct RawStatus {
  std::optional<bool> ok;
  std::optional<double> servers;
  std::optional<double> latency_ms;
  std::optional<double> checked_at;
  std::optional<std::string> error;
  std::optional<std::string> endpoint;
};

struct DirectoryMaster {
  std::string id;  // 1-64 bytes of [a-z0-9._-]; never holds a colon
  std::string name;
  std::optional<std::string> operator_name;
  std::optional<std::string> website;
  std::optional<std::string> description;
  std::vector<std::string> http;  // at most 8 list URLs
  std::vector<std::string> udp;   // at most 8 "host:port" addresses
  std::vector<std::uint32_t> games;
  std::vector<qlm_core::region::Region> regions;
  std::optional<MasterStatus> status;
  bool operator==(const DirectoryMaster&) const = default;
};

struct Directory {
  std::vector<DirectoryMaster> masters;  // answer order, ids unique, at most 2000
  std::int64_t updated_at = 0;
  bool operator==(const Directory&) const = default;
};

// A directory answer, or "invalid JSON: {}", "not a master directory (no version)",
// "unsupported directory version {}", "not a master directory (no masters)".
qlm_core::Result<Directory, std::string> parse(std::string_view text);

// The reader's steps. clean_text: trimmed, unsafe characters removed, cut to `limit`
// characters; nothing when empty. string_list: a text, or the first 64 texts of an array.
std::optional<std::string> clean_text(std::string_view text, std::size_t limit);
std::vector<std::string> string_list(const qlm_core::json::Value& value);
std::optional<DirectoryMaster> parse_entry(const qlm_core::json::Value& element);

// The hosts the built-in answer names, set when the program is built. A master without a
// host is left out of the answer; without the maker's host there is no built-in service.
struct BuiltinHosts {
  std::string maker_domain;                  // operator and web site of the maker's master
  std::string maker_master_host;             // the maker's master and directory service
  std::string community_id;                  // id and name of the community HL1 master
  std::string community_domain;              // its operator
  std::vector<std::string> community_hosts;  // its UDP masters, port 27010
};
BuiltinHosts builtin_hosts();
// From the build settings' texts; `community` is "id,domain,host,host".
BuiltinHosts builtin_hosts(std::string_view maker_domain, std::string_view maker_master_host,
                           std::string_view community);

// The answer built into the program, used when neither a fetched nor a cached copy exists.
std::string builtin_text(const BuiltinHosts& hosts = builtin_hosts());

// QLM_MASTERS_API when set and not blank, else the maker's directory service; empty when the
// program was built without one.
std::string api_url();
// The fetch's error for an empty address; the user reads it, so it names no variable.
inline constexpr const char* kNoAddress =
    "this copy of the app was built without a directory address";

// One GET of the address (10 s, 2 MiB): the answer text with its directory, or an error.
asio::awaitable<qlm_core::Result<std::pair<std::string, Directory>, std::string>> fetch(
    std::string url);

// The cached copy: its fetch time and directory, or nothing for any problem.
std::optional<std::pair<std::int64_t, Directory>> load_cache(
    const std::filesystem::path& config_dir);
// Writes the answer text with its fetch time; gives the reader's or the write's error text.
qlm_core::Result<void, std::string> save_cache(const std::filesystem::path& config_dir,
                                               std::int64_t fetched_at, std::string_view answer);

}  // namespace sources::directory
