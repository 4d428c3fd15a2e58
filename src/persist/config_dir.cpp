#include "persist/config_dir.h"

#include <cstdlib>

namespace persist {

namespace {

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

}  // namespace

std::filesystem::path config_dir_for(Platform platform,
                                     const std::optional<std::string>& qlm_config_dir,
                                     const std::optional<std::string>& xdg_config_home,
                                     const std::optional<std::string>& home) {
  if (qlm_config_dir && !qlm_config_dir->empty()) return *qlm_config_dir;
  const char* below_home =
      platform == Platform::MacOS ? "Library/Application Support/tarvik" : ".config/tarvik";
  // A relative XDG folder is not valid for the base-directory rules and is ignored.
  if (platform == Platform::Linux && xdg_config_home && !xdg_config_home->empty() &&
      xdg_config_home->front() == '/') {
    return join(*xdg_config_home, "tarvik");
  }
  if (home && !home->empty()) return join(*home, below_home);
  return below_home;
}

std::filesystem::path config_dir() {
#ifdef __APPLE__
  constexpr Platform platform = Platform::MacOS;
#else
  constexpr Platform platform = Platform::Linux;
#endif
  return config_dir_for(platform, env("QLM_CONFIG_DIR"), env("XDG_CONFIG_HOME"), env("HOME"));
}

}  // namespace persist
