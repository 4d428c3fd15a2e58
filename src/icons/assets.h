#pragma once

#include <filesystem>
#include <optional>

namespace icons {

// The assets folder (flags, application icon, geolocation database, default commands.xml,
// licence notices), searched anew at every call:
// 1. QLM_ASSETS when present, unchanged (even empty or missing);
// 2. beside the executable's folder E: E/../Resources/assets, then E/assets, the first
//    whose "icons" subfolder exists;
// 3. the assets folder of the source tree the program was built from.
std::filesystem::path assets_dir();

// The search with its inputs given, for tests: `env` is QLM_ASSETS, `exe` the path of the
// running executable (none when unknown).
std::filesystem::path assets_dir(const std::optional<std::filesystem::path>& env,
                                 const std::optional<std::filesystem::path>& exe);

}  // namespace icons
