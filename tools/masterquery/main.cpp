// Lists the servers of one Valve master (UDP) or one HTTP master list.
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/master/http_list.h"
#include "core/master/udp.h"
#include "core/region/region.h"
#include "core/runtime/runtime.h"

namespace {

using namespace std::chrono_literals;
using qlm_core::region::Region;

// Status 2 marks a bad command line; main returns 1 when the list request itself fails, so a
// script can tell the two apart.
int usage() {
  std::fprintf(stderr,
               "usage: masterquery HOST:PORT|URL [--region N] [--app ID] [--limit SECONDS]\n"
               "  --region  0-7, 8 or world, 255 for all regions, or an id such as europe\n"
               "  --app     Steam app id choosing the game folder filter (UDP masters)\n"
               "  --limit   longest whole request of an HTTP list (default 10)\n");
  return 2;
}

// The whole text has to be the number: "12x" stops at the x, short of the end, and gives nullopt.
// Empty text and a value too large for T come back as an error in ec.
template <typename T>
std::optional<T> number(std::string_view text) {
  T value{};
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
  return value;
}

// Digits are read as a region number first, and only other text is tried as an id. A number Region
// doesn't know is refused, not looked up as an id.
std::optional<std::uint8_t> region_byte(std::string_view text) {
  if (auto n = number<unsigned>(text)) {
    if (*n == Region::kAllRegions) return Region::kAllRegions;
    // Has to come before the cast, which would wrap 256 to 0 and quietly ask for another region.
    if (*n > 255) return std::nullopt;
    if (auto r = Region::from_value(static_cast<std::uint8_t>(*n))) return r->query_code();
    return std::nullopt;
  }
  if (auto r = Region::from_id(text)) return r->query_code();
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  std::string target;
  std::uint8_t region = Region::kAllRegions;
  std::vector<std::uint32_t> apps;
  // As the application asks a list: a server that trickles its answer is given up on.
  std::chrono::seconds limit = 10s;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // An option that is the last argument has no value; it fails this test, then the "--" test
    // below, and ends in usage().
    if ((arg == "--region" || arg == "--app" || arg == "--limit") && i + 1 < argc) {
      std::string_view value = argv[++i];
      if (arg == "--limit") {
        auto seconds = number<std::uint32_t>(value);
        if (!seconds || *seconds == 0) return usage();
        limit = std::chrono::seconds(*seconds);
      } else if (arg == "--region") {
        auto r = region_byte(value);
        if (!r) return usage();
        region = *r;
      } else {
        auto id = number<std::uint32_t>(value);
        if (!id) return usage();
        // --app may be repeated and collects ids, while a second --region or --limit replaces the
        // first.
        apps.push_back(*id);
      }
    } else if (target.empty() && !arg.starts_with("--")) {
      target = arg;
    } else {
      return usage();
    }
  }
  if (target.empty()) return usage();

  qlm_core::runtime::Runtime rt;
  // The scheme separator alone picks the protocol; a plain HOST:PORT goes on to the UDP query,
  // which doesn't use --limit.
  if (target.find("://") != std::string::npos) {
    auto list = asio::co_spawn(rt.executor(), qlm_core::master::fetch_http_list(target, 10s, limit),
                               asio::use_future)
                    .get();
    if (!list.ok()) {
      std::fprintf(stderr, "%s\n", list.error().text().c_str());
      return 1;
    }
    for (const auto& entry : *list) std::printf("%s\n", entry.address.c_str());
    std::printf("complete\n");
    return 0;
  }
  auto query =
      qlm_core::master::query_udp(target, region, qlm_core::master::gamedir_filter(apps), 5s, 60s);
  auto list = asio::co_spawn(rt.executor(), std::move(query), asio::use_future).get();
  if (!list.ok()) {
    std::fprintf(stderr, "%s\n", list.error().text().c_str());
    return 1;
  }
  for (const auto& ep : list->servers) {
    std::printf("%s:%u\n", ep.address().to_string().c_str(), static_cast<unsigned>(ep.port()));
  }
  // A partial list still exits with 0, so this last line is the only sign that servers may be
  // missing.
  std::printf("%s\n", list->complete ? "complete"
                                     : "incomplete: the master stopped before the end of its list");
  return 0;
}
