#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qlm_core::logs::packet {

// The framing of one log datagram. `line` borrows from the datagram's bytes.
struct Decoded {
  std::string_view line;
  std::optional<std::string> secret;
};

// Which datagrams are log lines, where the line starts and the optional log secret.
// Nothing when the bytes are not a log datagram.
std::optional<Decoded> decode(std::string_view datagram);

}  // namespace qlm_core::logs::packet
