#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/list/row.h"

namespace model::list {

// The text of the filter field, parsed into what it asks for.
struct Query {
  enum class Kind : std::uint8_t {
    All,      // every row
    Text,     // the row's search text contains `text`
    Prefix,   // a dotted address prefix in `text`
    Subnet,   // address AND mask == network
    Address,  // IPv4 address and port
  };

  Kind kind = Kind::All;
  std::string text;           // Text and Prefix, lower case
  std::uint32_t address = 0;  // Subnet: the network; Address: the address
  std::uint32_t mask = 0;     // Subnet
  std::uint16_t port = 0;     // Address

  // Every text parses; what is not an address form is a text query.
  static Query parse(std::string_view text);

  // Whether a row, whose entry has `address`, matches.
  bool matches(const Row& row, std::string_view address) const;

  bool operator==(const Query&) const = default;
};

}  // namespace model::list
