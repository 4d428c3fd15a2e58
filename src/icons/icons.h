#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace services::game_icons {
class GameIcons;
}

namespace icons {

using SharedPath = std::shared_ptr<const std::filesystem::path>;

// The country flags and the application icon of the assets folder, loaded once when the
// main window's root view is built and shared read-only. Only paths are kept; views decode
// the images they draw.
class Icons {
 public:
  // Lists assets/icons/countries: every "<two letters>.png" (letters in any case, extension
  // in lower case) becomes a flag keyed by the lower-case code. Never fails: a missing
  // folder gives no flags.
  static Icons load();
  static Icons load_from(const std::filesystem::path& assets);

  // The flag image of a lower-case two-letter code ("de"), or null. The code is looked up
  // exactly as given.
  SharedPath flag(std::string_view code) const;
  std::size_t flag_count() const { return flags_.size(); }

  // assets/icons/icon64x64.png; not checked.
  const SharedPath& app_icon() const { return app_icon_; }

  // The game icon cache; the root view puts the opened on-disk cache here.
  std::shared_ptr<services::game_icons::GameIcons> game_icons;

 private:
  SharedPath app_icon_;
  std::unordered_map<std::string, SharedPath> flags_;
};

}  // namespace icons
