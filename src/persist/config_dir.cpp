/*
 * Works out where the user's configuration and cache live from the environment alone, without
 * touching the disk. config_dir and cache_dir read the variables and hand them, with the platform
 * of the build, to the _for functions. Those supply only the names that differ and leave the order
 * of precedence to user_dir. As the _for functions take everything as arguments, either platform's
 * rule can be tried on the other.
 */
#include "persist/config_dir.h"

#include <cstdlib>

namespace persist {

namespace {

// Copies the value because a later change to the environment may invalidate the pointer from
// getenv. A variable set to nothing gives an empty string, not nullopt, so user_dir has to test
// for both.
std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// Joins with exactly one "/" between the parts.
std::string join(const std::string& base, const char* rest) {
  if (!base.empty() && base.back() == '/') return base + rest;
  return base + "/" + rest;
}

// The rule shared by the configuration and cache folders.
std::filesystem::path user_dir(Platform platform, const std::optional<std::string>& qlm_dir,
                               const std::optional<std::string>& xdg_home,
                               const std::optional<std::string>& home, const char* mac_below_home,
                               const char* linux_below_home) {
  // No application folder is appended here, unlike in the branches below, so configuration and
  // cache overrides with the same value share one folder.
  if (qlm_dir && !qlm_dir->empty()) return *qlm_dir;
  // A relative XDG folder is not valid for the base-directory rules and is ignored.
  if (platform == Platform::Linux && xdg_home && !xdg_home->empty() && xdg_home->front() == '/') {
    return join(*xdg_home, "tarvik");
  }
  const char* below_home = platform == Platform::MacOS ? mac_below_home : linux_below_home;
  if (home && !home->empty()) return join(*home, below_home);
  return below_home;
}

#ifdef __APPLE__
constexpr Platform kPlatform = Platform::MacOS;
#else
constexpr Platform kPlatform = Platform::Linux;
#endif

}  // namespace

std::filesystem::path config_dir_for(Platform platform,
                                     const std::optional<std::string>& qlm_config_dir,
                                     const std::optional<std::string>& xdg_config_home,
                                     const std::optional<std::string>& home) {
  return user_dir(platform, qlm_config_dir, xdg_config_home, home,
                  "Library/Application Support/tarvik", ".config/tarvik");
}

std::filesystem::path cache_dir_for(Platform platform,
                                    const std::optional<std::string>& qlm_cache_dir,
                                    const std::optional<std::string>& xdg_cache_home,
                                    const std::optional<std::string>& home) {
  return user_dir(platform, qlm_cache_dir, xdg_cache_home, home, "Library/Caches/com.vantro.tarvik",
                  ".cache/tarvik");
}

std::filesystem::path config_dir() {
  return config_dir_for(kPlatform, env("QLM_CONFIG_DIR"), env("XDG_CONFIG_HOME"), env("HOME"));
}

std::filesystem::path cache_dir() {
  return cache_dir_for(kPlatform, env("QLM_CACHE_DIR"), env("XDG_CACHE_HOME"), env("HOME"));
}

}  // namespace persist
