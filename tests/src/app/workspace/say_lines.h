#pragma once

#include <string>
#include <vector>

#include "state/logs/logs_state.h"

// `count` chat lines said by "Ghost" on `address` ("line 0", "line 1", … at 12:00:10 on),
// fed to the log state as the listener hands them over; nothing reaches a socket.
inline void feed_say_lines(const std::string& address, int count) {
  std::vector<state::logs::Ingest> lines;
  for (int i = 0; i < count; ++i) {
    const std::string time = "12:00:" + std::to_string(10 + i);
    const std::string text = "line " + std::to_string(i);
    lines.push_back(
        {address,
         state::logs::ChatLine{time, "Ghost", text, state::logs::ChatOrigin::Server, false}, time,
         "\"Ghost<1><[U:1:11]><CT>\" say \"" + text + "\"", state::logs::LineKind::Say});
  }
  state::logs::LogsState::global()->apply_ingest(std::move(lines));
}
