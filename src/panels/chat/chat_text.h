#pragma once

#include <string>

#include "state/logs/types.h"

namespace panels::chat {

// "{time} {(TEAM) }{name}: {message}", as a chat line is copied.
std::string copy_text(const state::logs::ChatLine& line);

}  // namespace panels::chat
