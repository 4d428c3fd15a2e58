#pragma once

// The UPnP gateway messages as bytes, without I/O: the SSDP search and its answers, the
// device description and the SOAP requests and answers. Everything read here came from a
// peer on the LAN, so nothing is trusted: sizes are capped and odd text gives nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qlm_core::logs::upnp::wire {

// Longest description address an SSDP answer may name.
inline constexpr std::size_t kMaxLocation = 512;

// One M-SEARCH for the search target `st`, addressed to `host` ("239.255.255.250:1900").
std::string search_request(std::string_view host, std::string_view st, int wait_seconds);

// The description address an SSDP answer names: an http address of plain visible ASCII,
// at most kMaxLocation long. Nothing for any other datagram.
std::optional<std::string> answer_location(std::string_view datagram);

// The text of the first element with this local name (any namespace prefix), its entities
// decoded and its blanks trimmed; empty for an empty element, nothing when there is none.
std::optional<std::string> element_text(std::string_view xml, std::string_view name);

// A WAN connection service (WANIPConnection or WANPPPConnection) of a device description.
struct Service {
  std::string type;
  std::string control_url;  // as written, possibly relative
};

// The first WAN connection service with a control address, in document order.
std::optional<Service> wan_service(std::string_view xml);

// The control address made absolute against the description's URLBase or, without one,
// the description's own address. Nothing when it is not a plain http address.
std::optional<std::string> control_address(std::string_view control, std::string_view xml,
                                           std::string_view description_url);

using Args = std::vector<std::pair<std::string, std::string>>;

// The SOAP envelope of one action of `service`; the values are escaped.
std::string soap_request(std::string_view service, std::string_view action, const Args& args);

// A port number as a gateway writes it: digits only, 1 to 65535.
std::optional<std::uint16_t> parse_port(std::string_view text);

// What a SOAP answer says.
struct SoapAnswer {
  int error = 0;        // the UPnP error code; 0 for success
  std::string failure;  // why the answer is no answer at all; empty otherwise
  std::string value;    // the text of the asked-for element on success
};

// Reads the answer to `action` with its HTTP status; `value` names the element whose text is
// wanted (empty: none).
SoapAnswer soap_answer(std::uint16_t status, std::string_view status_text, std::string_view body,
                       std::string_view action, std::string_view value);

// A peer's text fit for a status line: at most `max_chars` characters, nothing unsafe.
std::string shown(std::string_view text, std::size_t max_chars = 24);

}  // namespace qlm_core::logs::upnp::wire
