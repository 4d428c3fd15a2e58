/*
 * Keeps game icons and a badge as files in one folder and answers lookups of their paths from
 * memory. GameIcons::open fills the memory from the index and the files that exist; after attach()
 * a miss in get() sends the app id to the channel once. save_icon only writes a file: insert()
 * makes it visible to get(), and Index::write lets the next open() find it. Lookups and updates
 * may run on different threads, with one lock for the icons and another for the badge.
 */
#include "services/game_icons/cache.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "core/json/strict.h"
#include "services/game_icons/picture.h"

namespace services::game_icons {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMinIcon = 3;
constexpr std::size_t kMaxIcon = 65536;

std::optional<std::uint32_t> parse_app_id(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t value = 0;
  // Digits alone may still exceed 32 bits: 4294967296 fails here with an error code.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The shared path is const and is replaced, not edited, so a caller of get() can go on using an
// old one after insert() has put in another.
SharedPath share(const fs::path& path) {
  return std::make_shared<const fs::path>(path);
}

}  // namespace

bool is_regular(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);  // follows symbolic links
}

bool is_icon_hash(std::string_view text) {
  if (text.size() != 40) return false;
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

std::string io_kind(const std::error_code& code) {
  std::string text = std::generic_category().message(code.value());
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = char(text[0] - 'A' + 'a');
  return text;
}

Index Index::read(const fs::path& dir) {
  auto bytes = persist::read_file(dir / "index.json", kMaxIndexBytes);
  if (!bytes) {
    // Only an oversized index is reported; a missing or unreadable file quietly gives the empty
    // one.
    if (bytes.error().code == std::errc::file_too_large) {
      fmt::print(stderr, "[icons] {} is not read: {}\n", (dir / "index.json").string(),
                 bytes.error().text());
      std::fflush(stderr);
    }
    return {};
  }
  std::vector<std::string> duplicates;
  qlm_core::json::Options options;
  options.reject_duplicates = false;
  options.duplicates = &duplicates;
  auto parsed = qlm_core::json::parse(*bytes, options);
  if (!parsed || !parsed->is_object()) return {};
  // A repeated top-level key damages the file; repeats inside "icons" are allowed and the
  // later member wins.
  for (const auto& pointer : duplicates) {
    if (pointer.empty()) return {};
  }
  const auto& root = *parsed;
  auto version = root.find("version");
  auto icons = root.find("icons");
  if (version == root.end() || icons == root.end()) return {};
  if (!version->is_number_unsigned() || !icons->is_object()) return {};
  const auto v = version->get<std::uint64_t>();
  if (v > UINT32_MAX) return {};
  Index index;
  for (const auto& [key, value] : icons->items()) {
    auto id = parse_app_id(key);
    // One key that is no app id, or one value that is no string, discards the whole index, while a
    // bad hash further down costs only its own entry.
    if (!id || !value.is_string()) return {};
    index.icons[*id] = value.get<std::string>();
  }
  if (v != 1) return {};
  index.version = 1;
  std::erase_if(index.icons, [](const auto& entry) { return !is_icon_hash(entry.second); });
  return index;
}

persist::IoResult Index::write(const std::map<std::uint32_t, std::string>& icons,
                               const fs::path& dir) {
  qlm_core::json::Value root = qlm_core::json::Value::object();
  root["version"] = 1;
  auto& members = root["icons"] = qlm_core::json::Value::object();
  for (const auto& [id, hash] : icons) members[std::to_string(id)] = hash;
  return write_atomic(dir / "index.json", root.dump(2));
}

persist::IoResult write_atomic(const fs::path& path, std::string_view bytes) {
  // Targets that differ only in extension share this temporary name, so they must not be written
  // at the same time.
  fs::path temp = path;
  temp.replace_extension("tmp");
  return persist::write_atomic(path, bytes, temp);
}

fs::path icon_path(const fs::path& dir, std::uint32_t app_id, std::string_view hash) {
  return dir / fmt::format("{}-{}.jpg", app_id, hash);
}

qlm_core::Result<fs::path, std::string> save_icon(const fs::path& dir, std::uint32_t app_id,
                                                  std::string_view hash, std::string_view bytes) {
  // The size test comes first, so the three byte reads stay in range.
  const bool jpeg = bytes.size() >= kMinIcon && bytes.size() <= kMaxIcon &&
                    static_cast<unsigned char>(bytes[0]) == 0xFF &&
                    static_cast<unsigned char>(bytes[1]) == 0xD8 &&
                    static_cast<unsigned char>(bytes[2]) == 0xFF;
  if (!jpeg) return std::string("not a JPEG icon");
  // A few bytes can declare a picture of gigabytes: such an icon is never kept to be drawn.
  if (auto refused = oversized(bytes)) return *refused;
  fs::path path = icon_path(dir, app_id, hash);
  auto written = write_atomic(path, bytes);
  if (!written) return fmt::format("could not save the icon: {}", io_kind(written.error().code));
  return path;
}

std::shared_ptr<GameIcons> GameIcons::open(fs::path dir) {
  auto cache = std::make_shared<GameIcons>();
  const Index index = Index::read(dir);
  for (const auto& [id, hash] : index.icons) {
    fs::path path = icon_path(dir, id, hash);
    // An entry whose file is gone is left out, so get() treats the app as a miss and can request
    // it.
    if (is_regular(path)) cache->paths_.emplace(id, share(path));
  }
  if (fs::path badge = dir / kBadgeFile; is_regular(badge)) cache->badge_ = share(badge);
  cache->dir_ = std::move(dir);
  return cache;
}

std::shared_ptr<GameIcons> GameIcons::empty() {
  return std::make_shared<GameIcons>();
}

SharedPath GameIcons::get(std::uint32_t app_id) {
  {
    std::shared_lock read(lock_);
    if (auto it = paths_.find(app_id); it != paths_.end()) return it->second;
    // Ids already requested stop here under the shared lock, so repainting a missing icon neither
    // sends again nor takes the exclusive lock.
    if (app_id == 0 || requested_.contains(app_id)) return nullptr;
  }
  // Before a channel is attached the id is not recorded, so a later get() can still request it.
  // The acquire pairs with the release in attach() and makes requests_ visible here.
  if (!attached_.load(std::memory_order_acquire)) return nullptr;
  std::unique_lock write(lock_);
  // Another caller may have asked between the two locks: only the first insertion sends.
  if (requested_.insert(app_id).second) requests_.send(app_id);
  return nullptr;
}

SharedPath GameIcons::vac() const {
  std::shared_lock read(badge_lock_);
  return badge_;
}

void GameIcons::insert(std::uint32_t app_id, const fs::path& path) {
  // Allocated before locking, to keep the exclusive section short for painting views.
  auto shared = share(path);
  std::unique_lock write(lock_);
  paths_[app_id] = std::move(shared);
}

void GameIcons::set_badge(const fs::path& path) {
  auto shared = share(path);
  std::unique_lock write(badge_lock_);
  badge_ = std::move(shared);
}

bool GameIcons::attach(qlm_core::runtime::Sender<std::uint32_t> requests) {
  // Two flags guard two moments: the exchange lets a single caller through to write requests_, and
  // attached_ turns true only once the sender is in place, so get() cannot use a half-written one.
  if (attach_claimed_.exchange(true)) return false;
  requests_ = std::move(requests);
  attached_.store(true, std::memory_order_release);
  return true;
}

}  // namespace services::game_icons
