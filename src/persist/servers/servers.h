#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/strict.h"
#include "core/result.h"
#include "model/list/sort.h"
#include "model/server/entry.h"
#include "persist/files.h"

namespace persist::servers {

inline constexpr const char* kFileName = "servers.json";
inline constexpr std::uint64_t kVersion = 2;

using SortKey = model::list::SortKey;

struct Sort {
  SortKey key = SortKey::Players;
  bool descending = true;
  bool operator==(const Sort&) const = default;
};

// Flags and sort stored beside the servers. The flags are kept without being interpreted.
struct Flags {
  bool qt_import_offered = false;
  bool hide_offline = false;
  bool qt_history_offered = false;
  std::optional<Sort> sort;
  bool operator==(const Flags&) const = default;
};

struct Loaded {
  bool older = false;         // version below 2: copied aside before the first write
  std::uint64_t version = 1;  // 1 when the file has none
  std::vector<model::server::Entry> entries;  // in file order, ids unique
  std::optional<std::string> message;         // newer-version warning or read error, for the user
  Flags flags;
  bool unreadable = false;  // exists but could not be read or parsed
};

// Reads servers.json of the folder. Never fails: a missing file is an empty list.
Loaded load(const std::filesystem::path& config_dir);

// Reads the file's text, or gives the JSON reader's error text.
qlm_core::Result<Loaded, std::string> parse(std::string_view text);

// The sort stored in a "sort" member (nullptr when absent).
std::optional<Sort> parse_sort(const qlm_core::json::Value* member);

// The version-2 text of the favourites (demo rows left out).
std::string serialize(std::span<const model::server::Entry> entries, const Flags& flags);

// Copies servers.json to servers.json.bad, replacing an earlier copy.
IoResult backup_unreadable(const std::filesystem::path& config_dir);

// Copies servers.json to servers.v{version}.json unless that copy exists already.
IoResult backup_old_version(const std::filesystem::path& config_dir, std::uint64_t version);

// The user's text for a failed save.
std::string save_error_text(const IoError& error);

// The save sequence of the favourites: writes only when the text changed, and copies an
// older, newer or unreadable file aside once before the first write over it. A failed copy
// blocks the write and is tried again on the next save.
class Writer {
 public:
  Writer(std::filesystem::path config_dir, const Loaded& loaded);

  IoResult save(std::span<const model::server::Entry> entries, const Flags& flags);

  // Whether a copy of the file read is still owed before the next write.
  bool backup_pending() const { return backup_version_ || backup_unreadable_; }
  // For a caller that writes elsewhere (off its thread): whether the file holds `text`
  // already, and that it now does.
  bool holds(const std::string& text) const { return text == last_written_; }
  void written(std::string text) { last_written_ = std::move(text); }

 private:
  std::filesystem::path config_dir_;
  std::string last_written_;
  std::uint64_t version_;
  bool backup_version_;
  bool backup_unreadable_;
};

}  // namespace persist::servers
