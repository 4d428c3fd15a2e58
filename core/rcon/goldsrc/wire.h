#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace qlm_core::rcon::goldsrc {

// A reply ends once the server has been quiet this long.
inline constexpr std::chrono::milliseconds kQuietWindow{250};
// Largest datagram the receive buffer takes.
inline constexpr std::size_t kReceiveBufferBytes = 65536;
// Command run at connect to find out whether the server takes the password.
inline constexpr std::string_view kProbeCommand = "echo qlm-auth-check";

// The 19-byte challenge request.
std::string challenge_request();

// The challenge number of a challenge reply, as the server wrote it; nullopt for any
// other datagram.
std::optional<std::string> parse_challenge(std::string_view datagram);

// The password travels between double quotes on one line.
Result<void> check_password(std::string_view password);

// One command datagram: the challenge and the password in the rcon line.
std::string command_datagram(std::string_view challenge, std::string_view password,
                             std::string_view command);

enum class Verdict { Output, BadPassword, BadChallenge };

// What the server's text means, judged after its leading white space.
Verdict judge(std::string_view output);

}  // namespace qlm_core::rcon::goldsrc
