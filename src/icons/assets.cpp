/*
 * Finds the assets folder by probing places relative to the executable for an "icons" subfolder,
 * with the source tree as an unchecked last resort. File-system errors count as "not found" and
 * move the search on.
 */
#include "icons/assets.h"

#include <cstdlib>
#include <system_error>

namespace icons {

namespace {

bool has_icons(const std::filesystem::path& dir) {
  std::error_code ec;
  return std::filesystem::is_directory(dir / "icons", ec);
}

std::optional<std::filesystem::path> executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Where /proc does not exist, this skips the places near the executable.
  if (ec) return std::nullopt;
  return path;
}

}  // namespace

std::filesystem::path assets_dir(const std::optional<std::filesystem::path>& env,
                                 const std::optional<std::filesystem::path>& exe) {
  if (env) return *env;
  if (exe && exe->has_parent_path()) {
    const auto dir = exe->parent_path();
    // The root folder is its own parent, so it has no folder above it to search.
    if (dir.has_parent_path() && dir.parent_path() != dir) {
      const auto bundle = dir.parent_path() / "Resources" / "assets";
      if (has_icons(bundle)) return bundle;
    }
    const auto beside = dir / "assets";
    if (has_icons(beside)) return beside;
  }
  return std::filesystem::path(TARVIK_SOURCE_DIR) / "assets";
}

std::filesystem::path assets_dir() {
  std::optional<std::filesystem::path> env;
  if (const char* value = std::getenv("QLM_ASSETS")) env = std::filesystem::path(value);
  return assets_dir(env, executable_path());
}

}  // namespace icons
