#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/a2s/types.h"
#include "model/server/heap_optional.h"
#include "model/server/histories.h"

namespace model::server {

// One query's outcome: the information and the round trip in milliseconds, or the display
// text of its error.
using QueryResult = qlm_core::a2s::InfoResult;

// No answer and no error since the row was created.
struct Pending {
  bool operator==(const Pending&) const = default;
};

struct Answered {
  qlm_core::a2s::ServerInfo info;
  double ping_ms = 0;
  std::uint64_t at = 0;  // seconds since the epoch when applied
};

struct Failed {
  std::string error;
  HeapOptional<qlm_core::a2s::ServerInfo> last_info;  // of the most recent answer
  std::uint64_t at = 0;
};

using Status = std::variant<Pending, Answered, Failed>;

// What a server's own answers said: the latest outcome and short histories.
struct Live {
  static constexpr std::size_t kHistory = Histories::kHistory;

  Histories histories;
  Status status = Pending{};
  std::optional<std::uint32_t> rcon_bots;

  // Applies one query result; `now` is the batch's wall-clock time in seconds.
  void apply(const QueryResult& result, std::uint64_t now);

  // Oldest first, at most kHistory each (A2S player counts are bytes).
  std::span<const float> pings() const { return histories.pings(); }
  std::span<const std::uint8_t> player_counts() const { return histories.player_counts(); }

  bool answered() const { return std::holds_alternative<Answered>(status); }
  bool failed() const { return std::holds_alternative<Failed>(status); }
  // The latest known information: the answer's, or the one kept while failing.
  const qlm_core::a2s::ServerInfo* info() const;
};

}  // namespace model::server
