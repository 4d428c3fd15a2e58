/*
 * Leaves the conversion to the shared UTF-8 helper, with NULs dropped.
 */
#include "core/logs/text.h"

#include "core/text/utf8.h"

namespace qlm_core::logs {

std::string lossy_utf8_without_nul(std::string_view bytes) {
  return qlm_core::text::lossy(bytes, qlm_core::text::Nul::Drop);
}

}  // namespace qlm_core::logs
