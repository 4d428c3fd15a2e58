#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/a2s/types.h"

namespace model::server {

// A query that answered: the information and the round trip in milliseconds.
struct Success {
  qlm_core::a2s::ServerInfo info;
  double ping_ms = 0;
};

// A query that failed, with the display text of its error.
struct Failure {
  std::string error;
};

using QueryResult = std::variant<Success, Failure>;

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
  std::optional<qlm_core::a2s::ServerInfo> last_info;  // of the most recent answer
  std::uint64_t at = 0;
};

using Status = std::variant<Pending, Answered, Failed>;

// What a server's own answers said: the latest outcome and short histories.
struct Live {
  static constexpr std::size_t kHistory = 30;

  std::vector<double> pings;                 // oldest first, at most kHistory
  std::vector<std::uint32_t> player_counts;  // oldest first, at most kHistory
  Status status = Pending{};
  std::optional<std::uint32_t> rcon_bots;

  // Applies one query result; `now` is the batch's wall-clock time in seconds.
  void apply(const QueryResult& result, std::uint64_t now);

  bool answered() const { return std::holds_alternative<Answered>(status); }
  bool failed() const { return std::holds_alternative<Failed>(status); }
  // The latest known information: the answer's, or the one kept while failing.
  const qlm_core::a2s::ServerInfo* info() const;
};

}  // namespace model::server
