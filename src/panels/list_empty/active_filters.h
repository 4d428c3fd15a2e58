#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/list/filter.h"

namespace panels::list_empty {

// The name of a region code 0 to 8 ("US East" … "Worldwide"); the code itself for others.
std::string region_name(std::uint8_t code);

// One short text per active filter of the record, in a fixed order ("Hide Offline", "Group
// {}", "Game {}", "Region {}", "Country {}", "Map “{}”", "Ping under {} ms", "Not full",
// "Not empty", "No password", "VAC only"). The query text is not among them.
std::vector<std::string> active_filters(const model::list::ListFilter& filter);

}  // namespace panels::list_empty
