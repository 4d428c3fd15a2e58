#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.h"
#include "persist/files.h"
#include "services/update/manifest.h"
#include "services/update/policy.h"

namespace services::update {

inline constexpr std::uint64_t kManifestCap = 65536;

struct FetchedManifest {
  Manifest manifest;
  UrlPolicy policy;
};

// Reads and parses the manifest under the address policy. Errors are the texts the update
// log and the user see ("the manifest is not UTF-8", the capped fetch's texts, ...).
asio::awaitable<qlm_core::Result<FetchedManifest, std::string>> fetch_manifest(
    std::string address, std::string app_version);

// The release a user of this copy could download: "macos-dmg" first, then "macos-zip".
asio::awaitable<qlm_core::Result<Release, std::string>> check(std::string address,
                                                              std::string app_version);

// update-check.json: the last finished check, the release it reported and a hidden version.
struct CheckState {
  std::uint64_t last_check = 0;
  std::optional<Release> latest;
  std::optional<std::string> dismissed;
  bool operator==(const CheckState&) const = default;
};

inline constexpr char kCheckFile[] = "update-check.json";
// Release notes included, a real file is a few KiB; a larger one is refused unread.
inline constexpr std::size_t kMaxCheckFileBytes = 1024 * 1024;

// Anything unreadable gives the empty state, without a message.
CheckState load(const std::filesystem::path& config_dir);
persist::IoResult save(const std::filesystem::path& config_dir, const CheckState& state);
// The file's text: two-space indentation, fixed key order, a final line feed.
std::string check_state_text(const CheckState& state);
std::optional<CheckState> parse_check_state(std::string_view text);

}  // namespace services::update
