/*
 * Makes up server details for demo rows and extracts the port that seeds them. A single generator
 * supplies the numbers one after another, so adding, removing or moving a draw changes everything
 * drawn after it. The generator lives only for one call, which keeps repeated calls identical.
 */
#include "state/details/demo_details.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "core/a2s/query.h"

namespace state::details {

namespace {

// mulberry32: every draw steps the state by 0x6D2B79F5 and mixes it.
class Draws {
 public:
  // Unsigned arithmetic wraps, so any port is a valid seed: 0 gives 13, 27015 gives 213931798.
  explicit Draws(std::uint32_t port) : state_(port * 7919u + 13u) {}
  double next() {
    state_ += 0x6D2B79F5u;
    std::uint32_t t = state_;
    t = (t ^ (t >> 15)) * (t | 1u);
    t ^= t + (t ^ (t >> 7)) * (t | 61u);
    // Dividing by 2^32 keeps the result at or above 0 and below 1.
    return double(t ^ (t >> 14)) / 4294967296.0;
  }

 private:
  std::uint32_t state_;
};

constexpr std::array<const char*, 12> kNames = {"Ghost", "Raptor", "n00b",  "xXSniperXx",
                                                "Vlad",  "Andrei", "Mihai", "headshot",
                                                "Nova",  "Frost",  "Blaze", "Shadow"};
constexpr std::array<const char*, 4> kTimeLimits = {"20", "25", "30", "45"};
constexpr std::array<const char*, 3> kRoundTimes = {"1.75", "2", "3"};

template <typename Array>
const char* pick(const Array& values, double draw) {
  // With 12 names a draw of 0.5 gives index 6, "Mihai". The min below keeps a draw of 1.0 inside
  // the array.
  const auto i = static_cast<std::size_t>(std::floor(draw * double(values.size())));
  return values[std::min(i, values.size() - 1)];
}

}  // namespace

DetailsAnswer demo_details(const qlm_core::a2s::ServerInfo& info, std::uint32_t port) {
  DetailsAnswer answer;
  answer.info = info;
  Draws draws(port);
  for (std::uint32_t i = 0; i < info.players; ++i) {
    qlm_core::a2s::Player player;
    player.name = pick(kNames, draws.next());
    // The draw is spent whether or not the index is appended, so later values do not depend on it.
    if (draws.next() < 0.3) player.name += std::to_string(i);
    // Gives whole scores from -2 to 37.
    player.score = static_cast<std::int32_t>(std::floor(draws.next() * 40)) - 2;
    player.duration = qlm_core::a2s::duration_from_seconds(draws.next() * 9000);
    answer.players.push_back(std::move(player));
  }
  std::map<std::string, std::string> rules;
  rules["mp_timelimit"] = pick(kTimeLimits, draws.next());
  rules["mp_friendlyfire"] = draws.next() >= 0.2 ? "0" : "1";
  rules["mp_roundtime"] = pick(kRoundTimes, draws.next());
  rules["sv_gravity"] = "800";
  rules["sv_maxspeed"] = "320";
  rules["sv_contact"] = "admin@example.com";
  rules["amxmodx_version"] = "1.10.0.5467";
  answer.rules = std::move(rules);
  return answer;
}

std::uint32_t demo_port(std::string_view address) {
  const auto colon = address.rfind(':');
  if (colon == std::string_view::npos) return 0;
  std::string_view digits = address.substr(colon + 1);
  // from_chars does not accept a leading plus sign, so it is removed first.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return 0;
  std::uint32_t port = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  // The whole tail must be a number that fits: "host:27015x" and an overflowing value both give 0.
  if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
  return port;
}

}  // namespace state::details
