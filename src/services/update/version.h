#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace services::update {

// A release version: one to three dotted numbers ("2" is 2.0.0) and an optional
// pre-release text after the first "-" ("1.2.3-" has none).
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::optional<std::string> pre;
  bool operator==(const Version&) const = default;
};

std::optional<Version> parse_version(std::string_view text);

// True only when both texts are versions and the candidate is strictly newer: numbers
// first; then a release beats its pre-releases, and two pre-release texts compare by bytes.
bool is_newer(std::string_view candidate, std::string_view reference);

}  // namespace services::update
