#pragma once

#include <string>
#include <variant>
#include <vector>

#include "model/server/entry.h"

namespace sources {

// One message of a list source's fetch to its list.
struct SourceEvent {
  // More servers; the first batch of a fetch replaces the list's rows.
  struct Entries {
    std::vector<model::server::Entry> entries;
  };
  // The complete list as known now.
  struct Replace {
    std::vector<model::server::Entry> entries;
  };
  // The fetch is complete.
  struct Done {};
  // The fetch failed; the text becomes the list's status.
  struct Failed {
    std::string text;
  };

  std::variant<Entries, Replace, Done, Failed> value;
};

}  // namespace sources
