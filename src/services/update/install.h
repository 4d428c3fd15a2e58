#pragma once

#include <filesystem>

namespace services::update::install {

// The application's cache folder: QLM_CACHE_DIR when set and not empty, else the platform's
// cache folder for the app. Never fails and creates nothing; the game icon cache and the
// updater keep their files in sub-folders of it.
std::filesystem::path cache_dir();

}  // namespace services::update::install
