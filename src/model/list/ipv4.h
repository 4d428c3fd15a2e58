#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace model::list {

// A dotted IPv4 address of at most 15 characters: four decimal numbers 0 to 255 without
// leading zeros. Gives the address with the first octet most significant.
std::optional<std::uint32_t> parse_ipv4(std::string_view text);

// Decimal digits with an optional leading "+" (a sign alone is refused), leading zeros
// allowed, at most `max`.
std::optional<std::uint32_t> parse_unsigned(std::string_view text, std::uint32_t max);

}  // namespace model::list
