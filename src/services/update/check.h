#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "persist/files.h"
#include "services/update/install.h"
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

// The package kinds a user of this system can install, in the order offered: the install
// kind's own when it updates itself, else this platform's ("macos-dmg", "macos-zip" on macOS;
// the Windows setup and zip on Windows; none on Linux, where updates are installed by hand).
std::vector<std::string> offer_kinds(const install::InstallKind& kind);

// The latest release, with the first of `kinds` that the manifest offers as its package, or
// else with the release's page.
asio::awaitable<qlm_core::Result<Release, std::string>> check(std::string address,
                                                              std::string app_version,
                                                              std::vector<std::string> kinds);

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
