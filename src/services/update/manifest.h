#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/update/policy.h"

namespace services::update {

// One downloadable file of a release.
struct Asset {
  std::string url;  // as written in the manifest
  std::string name;
  std::optional<std::string> sha256;  // lower case
  std::optional<std::uint64_t> size;
  bool operator==(const Asset&) const = default;
};

// What the update check reports and the update state keeps.
struct Release {
  std::string version;
  // The package for this system; without one the release's page (or nothing).
  std::string url;
  std::optional<std::string> notes;
  bool signed_sums = false;  // the manifest carries a signature of its checksums
  bool package = true;       // false: `url` is the release's page, or empty
  bool operator==(const Release&) const = default;
};

// latest.json as read: the cleaned version, the files by kind (byte order), notes and the
// checksum file's address and signature.
struct Manifest {
  std::string version;
  std::map<std::string, Asset> files;
  std::optional<std::string> notes;
  std::optional<std::string> sha256sums;
  std::optional<std::string> sha256sums_minisig;
  std::optional<std::string> page;  // the release's web page

  // The first kind, in the order given, whose file address parses, is allowed by the policy
  // and holds no white space.
  std::optional<Release> release(const std::vector<std::string>& kinds,
                                 const UrlPolicy& policy) const;
  // The release without a package: its page when that address passes the same rules, else
  // no address at all.
  Release page_release(const UrlPolicy& policy) const;
};

inline constexpr std::size_t kNotesMaxBytes = 4000;

// Nothing for anything but an object with a usable "version"; other keys never fail.
std::optional<Manifest> parse_manifest(std::string_view text);

}  // namespace services::update
