#include "model/server/live.h"

namespace model::server {

namespace {

template <typename T>
void push_capped(std::vector<T>& values, T value) {
  if (values.size() >= Live::kHistory) {
    values.erase(values.begin(), values.begin() + (values.size() - Live::kHistory + 1));
  }
  values.push_back(value);
}

}  // namespace

void Live::apply(const QueryResult& result, std::uint64_t now) {
  if (result) {
    push_capped(pings, result->ping_ms);
    push_capped(player_counts, result->info.players);
    status = Answered{result->info, result->ping_ms, now};
    return;
  }
  HeapOptional<qlm_core::a2s::ServerInfo> last;
  if (auto* answered = std::get_if<Answered>(&status)) {
    last = std::move(answered->info);
  } else if (auto* failed = std::get_if<Failed>(&status)) {
    last = std::move(failed->last_info);
  }
  status = Failed{result.error(), std::move(last), now};
}

const qlm_core::a2s::ServerInfo* Live::info() const {
  if (const auto* answered = std::get_if<Answered>(&status)) return &answered->info;
  if (const auto* failed = std::get_if<Failed>(&status)) {
    return failed->last_info ? &*failed->last_info : nullptr;
  }
  return nullptr;
}

}  // namespace model::server
