/*
 * Reduces a load status to one short text; a Failed status falls through to "error", without its
 * own text.
 */
#include "state/masters/load_status.h"

#include "core/text/number.h"

namespace state::masters {

std::string LoadStatus::short_text() const {
  if (std::holds_alternative<Loading>(value)) return "loading…";
  if (const auto* listed = std::get_if<Listed>(&value))
    return qlm_core::text::grouped(listed->count);
  return "error";
}

}  // namespace state::masters
