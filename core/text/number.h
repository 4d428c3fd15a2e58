#pragma once

#include <cstdint>
#include <string>

namespace qlm_core::text {

// The count with its thousands grouped by commas: "1,234,567".
std::string grouped(std::uint64_t count);

}  // namespace qlm_core::text
