#pragma once

#include <cstdint>
#include <string_view>

#include "core/a2s/types.h"

namespace state::details {

// A successful details answer: information, players in answer order, rules when answered.
using DetailsAnswer = qlm_core::a2s::Details;

// The synthetic details of a demo row: a copy of its information, players and seven rules
// drawn from a generator seeded by the port, so the same port and player count always give
// the same answer.
DetailsAnswer demo_details(const qlm_core::a2s::ServerInfo& info, std::uint32_t port);

// The port of a demo row's address: the digits after its last ":" (a leading "+" allowed),
// 0 for anything else.
std::uint32_t demo_port(std::string_view address);

}  // namespace state::details
