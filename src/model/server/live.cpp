/*
 * Folds each query result into a row's state: an answer extends the histories and replaces the
 * status, while an error leaves the histories alone and carries the last known information
 * forward.
 */
#include "model/server/live.h"

namespace model::server {

void Live::apply(const QueryResult& result, std::uint64_t now) {
  if (result) {
    histories.push_ping(result->ping_ms);
    histories.push_player_count(result->info.players);
    status = Answered{result->info, result->ping_ms, now};
    return;
  }
  // Taken out before status is overwritten, from an earlier failure too, so it survives any run of
  // errors.
  HeapOptional<qlm_core::a2s::ServerInfo> last;
  if (auto* answered = std::get_if<Answered>(&status)) {
    last = std::move(answered->info);
  } else if (auto* failed = std::get_if<Failed>(&status)) {
    last = std::move(failed->last_info);
  }
  status = Failed{result.error(), std::move(last), now};
}

// The pointer refers into status, so the next apply invalidates it.
const qlm_core::a2s::ServerInfo* Live::info() const {
  if (const auto* answered = std::get_if<Answered>(&status)) return &answered->info;
  if (const auto* failed = std::get_if<Failed>(&status)) {
    return failed->last_info ? &*failed->last_info : nullptr;
  }
  return nullptr;
}

}  // namespace model::server
