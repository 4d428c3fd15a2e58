#include "services/update/install.h"

#include "persist/config_dir.h"

namespace services::update::install {

std::filesystem::path cache_dir() {
  return persist::cache_dir();
}

}  // namespace services::update::install
