#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/result.h"
#include "core/runtime/channel.h"
#include "icons/icons.h"
#include "persist/files.h"

namespace services::game_icons {

using icons::SharedPath;

// True for a regular file or a link to one; a path that cannot be read counts as false.
bool is_regular(const std::filesystem::path& path);

// True for an icon hash as Steam gives it: exactly 40 hexadecimal digits, either case.
bool is_icon_hash(std::string_view text);

// "index.json" of the cache folder: which icon hash is stored for which app id.
struct Index {
  std::uint32_t version = 0;
  std::map<std::uint32_t, std::string> icons;

  // Never fails: a missing, unreadable, damaged or other-version file gives the empty index
  // (version 0); entries with a bad hash are dropped.
  static Index read(const std::filesystem::path& dir);
  // Version 1 with these icons, pretty-printed, with no line break at the end.
  static persist::IoResult write(const std::map<std::uint32_t, std::string>& icons,
                                 const std::filesystem::path& dir);
};

// An index longer than this is refused whole (thousands of games take a few hundred KiB).
inline constexpr std::size_t kMaxIndexBytes = 4 * 1024 * 1024;

// The cache's own atomic write, through the project's one writer: missing folders are created and
// the bytes go through the target's name with its extension replaced by "tmp" (index.json through
// index.tmp).
persist::IoResult write_atomic(const std::filesystem::path& path, std::string_view bytes);

// "{app}-{hash}.jpg" in the folder.
std::filesystem::path icon_path(const std::filesystem::path& dir, std::uint32_t app_id,
                                std::string_view hash);

// Saves downloaded icon bytes (3 to 65,536 bytes starting FF D8 FF, declaring no side past
// kMaxIconSide) as the app's icon file; the path written, or "not a JPEG icon" / "icon too
// large" / "could not save the icon: {}".
qlm_core::Result<std::filesystem::path, std::string> save_icon(const std::filesystem::path& dir,
                                                               std::uint32_t app_id,
                                                               std::string_view hash,
                                                               std::string_view bytes);

inline constexpr char kBadgeFile[] = "vac-badge.png";

// Game icons by Steam app id and the VAC badge, as files of the cache folder, answered
// from memory. Views call get() and vac() while they paint; a miss asks the fetch worker
// for the icon once per run. Shared between the views and the worker.
//
//   auto cache = GameIcons::open(install::cache_dir() / "game-icons");
//   if (auto path = cache->get(row.app_id)) draw(*path);
class GameIcons {
 public:
  static std::shared_ptr<GameIcons> open(std::filesystem::path dir);
  static std::shared_ptr<GameIcons> empty();

  // The icon file of the app, or null. A first miss of a non-zero id while a worker is
  // attached sends the id to it. The hit path takes one read lock and never allocates.
  SharedPath get(std::uint32_t app_id);
  SharedPath vac() const;

  void insert(std::uint32_t app_id, const std::filesystem::path& path);
  void set_badge(const std::filesystem::path& path);

  const std::optional<std::filesystem::path>& dir() const { return dir_; }

  // Installs the worker's request channel; false when one was installed before.
  bool attach(qlm_core::runtime::Sender<std::uint32_t> requests);

 private:
  std::optional<std::filesystem::path> dir_;
  mutable std::shared_mutex lock_;  // paths_ and requested_
  std::unordered_map<std::uint32_t, SharedPath> paths_;
  std::unordered_set<std::uint32_t> requested_;
  mutable std::shared_mutex badge_lock_;
  SharedPath badge_;
  std::atomic<bool> attach_claimed_{false};
  std::atomic<bool> attached_{false};
  qlm_core::runtime::Sender<std::uint32_t> requests_;  // written once, before attached_
};

// A short description of an I/O failure's kind ("permission denied"), never the
// operating system's whole message with paths in it.
std::string io_kind(const std::error_code& code);

}  // namespace services::game_icons
