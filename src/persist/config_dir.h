#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace persist {

enum class Platform { Linux, MacOS };

// The folder that holds every file of the user. Never fails; it is neither created nor
// checked here (the first write creates it).
std::filesystem::path config_dir();

// The rule behind config_dir with the platform and the environment passed in (absent
// variables as nullopt). QLM_CONFIG_DIR when set and not empty, used as given. Otherwise on
// Linux $XDG_CONFIG_HOME/tarvik when that is an absolute path, else $HOME/.config/tarvik;
// on macOS $HOME/Library/Application Support/tarvik. Without HOME the relative path below
// it, resolved later against the working folder.
std::filesystem::path config_dir_for(Platform platform,
                                     const std::optional<std::string>& qlm_config_dir,
                                     const std::optional<std::string>& xdg_config_home,
                                     const std::optional<std::string>& home);

// The application's cache folder (game icons, update files), by the same rule with
// QLM_CACHE_DIR and $XDG_CACHE_HOME/tarvik, else $HOME/.cache/tarvik; on macOS
// $HOME/Library/Caches/com.vantro.tarvik. Never fails and creates nothing.
std::filesystem::path cache_dir();
std::filesystem::path cache_dir_for(Platform platform,
                                    const std::optional<std::string>& qlm_cache_dir,
                                    const std::optional<std::string>& xdg_cache_home,
                                    const std::optional<std::string>& home);

}  // namespace persist
