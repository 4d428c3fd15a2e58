#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace qlm_core::master {

// One server of an HTTP master list.
struct MasterEntry {
  std::string address;  // as sent
  std::optional<std::string> name;
  std::optional<std::string> map;
  std::optional<std::string> group;
  std::optional<std::string> source;
  std::vector<std::string> tags;
  std::optional<std::uint32_t> players;
  std::optional<std::uint32_t> max_players;
  std::optional<std::uint64_t> last_seen;

  bool operator==(const MasterEntry&) const = default;
};

inline constexpr std::uint64_t kHttpListMaxBody = 4194304;
inline constexpr std::size_t kHttpListMaxEntries = 16384;

// Reads a list document: a JSON array of entries, strictly (duplicate keys, wrong types and
// out-of-range counts refuse the whole list). Entries with a blank address are dropped and
// at most 16384 are kept. Errors are "invalid master JSON: {}".
Result<std::vector<MasterEntry>> parse_http_list(std::string_view body);

// GET with a 4 MiB cap, a 2xx status required, then parse_http_list. The total limit, when
// not zero, bounds the whole request.
asio::awaitable<Result<std::vector<MasterEntry>>> fetch_http_list(
    std::string url, std::chrono::milliseconds connect_timeout,
    std::chrono::milliseconds total = {});

// True when the text is empty or holds only Unicode white space.
bool is_blank(std::string_view text);

}  // namespace qlm_core::master
