#pragma once

#include <cstdint>
#include <string_view>

namespace services::history {

// Takes history samples and map changes. This base records nothing; the history service
// overrides both calls, which queue their work and return at once.
class Recorder {
 public:
  virtual ~Recorder() = default;

  // One latency and player sample of a server (address, players, bots, slots, ping in
  // milliseconds) at a wall-clock second.
  virtual void sample(std::string_view /*address*/, std::uint32_t /*players*/,
                      std::uint32_t /*bots*/, std::uint32_t /*slots*/, double /*ping_ms*/,
                      std::int64_t /*at*/) {}

  // The map a server runs at a wall-clock second; an empty name or an unchanged map is
  // not a change.
  virtual void map(std::string_view /*address*/, std::string_view /*map_name*/,
                   std::int64_t /*at*/) {}
};

}  // namespace services::history
