#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/a2s/types.h"

namespace state::rcon {

// A reply as console lines: trailing NUL, CR and LF removed; nothing for a blank reply;
// otherwise one line per LF (blank lines kept) with TAB as a space and the other control
// characters dropped.
std::vector<std::string> split_output(std::string_view text);

// The console's wording of an RCON error text: "Bad RCON password", "No response from
// server (timed out)", "Timeout: {}" for other time-outs, else the text unchanged.
std::string friendly_error(std::string_view text);

// The first word of a text: the first run of characters between Unicode white space;
// empty when there is none.
std::string_view first_word(std::string_view text);

// Whether a reply is the server refusing the command as unknown (a line that begins with
// "Unknown command", as both Source and GoldSrc word it): a failure, though it came back
// as a reply.
bool refuses_command(std::string_view reply);

// The keychain account of a server's remembered password: "rcon:{engine}:{address}".
std::string account_of(qlm_core::a2s::Engine engine, std::string_view address);

}  // namespace state::rcon
