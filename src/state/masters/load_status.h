#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "sources/masters/book.h"

namespace state::masters {

// The load state of one master as the views show it.
struct LoadStatus {
  struct Loading {};
  struct Listed {
    std::optional<std::string> note;
    std::uint64_t count = 0;
    std::optional<sources::masters::Via> via;
  };
  struct Failed {
    std::string text;
  };
  std::variant<Loading, Listed, Failed> value;

  // "loading…", the server count with digit grouping ("12,345"), or "error".
  std::string short_text() const;
};

}  // namespace state::masters
