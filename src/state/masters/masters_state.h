#pragma once

// The master choice and the master directory in use: masters.json, the directory (fetched,
// cached or built in) with its hourly freshness check, the browser's region, and the fetch
// specs of the enabled masters in the Book shared with the Masters list source.

#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/region/region.h"
#include "core/result.h"
#include "persist/masters/masters_file.h"
#include "sources/directory/directory.h"
#include "sources/masters/book.h"
#include "state/masters/load_status.h"
#include "state/masters/rows.h"
#include "ui/entity.h"
#include "ui/events.h"

namespace qlm_core::runtime {
class Runtime;
}

namespace state::masters {

// The fetch specs of the enabled masters changed.
struct MastersEvent {};

// Which copy of the directory is in use; times are Unix seconds.
struct DirectoryOrigin {
  enum class Kind { BuiltIn, Cached, Fetched };
  Kind kind = Kind::BuiltIn;
  std::int64_t at = 0;  // Cached: the stored fetch time; Fetched: when this run fetched it
};

// What the state needs of the program; tests give their own clock and hour.
struct MastersEnv {
  qlm_core::runtime::Runtime* runtime = nullptr;  // none: the directory is never fetched
  std::shared_ptr<void> keep_alive;               // the runtime's owner
  std::function<std::int64_t()> now;              // Unix seconds; default the system clock
  std::chrono::milliseconds hour{3600 * 1000};    // period of the freshness check
};

inline constexpr std::int64_t kDirectoryMaxAge = 21600;

// The master that an add turned on.
struct AddedMaster {
  std::string id;
};

class MastersState : public ui::Entity {
  Q_OBJECT
 public:
  // Loads masters.json and the cached or built-in directory; fetches the directory at once
  // when no copy under six hours old exists.
  explicit MastersState(std::filesystem::path config_dir, MastersEnv env = {},
                        QObject* parent = nullptr);

  // Starts one background fetch of the directory unless one runs.
  void fetch_directory();
  // The directory's status text and whether it is a warning.
  std::pair<std::string, bool> directory_line() const;
  // Adds or turns on the typed master and saves; gives its id or the text to show.
  qlm_core::Result<AddedMaster, std::string> add_custom(std::string_view label,
                                                        std::string_view input);
  // After an edit of file(): writes masters.json, re-applies the specs, emits when they
  // changed, notifies.
  void save();
  // Writes the enabled masters' specs into the Book; gives whether they changed.
  bool apply_specs();
  // Stores a changed region and re-applies the specs; emits MastersEvent when they changed.
  void set_region(std::optional<qlm_core::region::Region> region);
  // Turns a directory or custom master on or off and saves when that changed anything.
  bool set_enabled(std::string_view id, bool on);
  // Puts a new directory in use, as a successful fetch does (without caching it).
  void set_directory(sources::directory::Directory directory);

  // (loading, failed) over the Book's masters.
  std::pair<std::size_t, std::size_t> counts() const;
  // The load status of one master in the Book, or none when the Book does not hold it.
  std::optional<LoadStatus> status(std::string_view id) const;

  const persist::masters::MastersFile& file() const { return file_; }
  persist::masters::MastersFile& file() { return file_; }
  const sources::directory::Directory& directory() const { return directory_; }
  const DirectoryOrigin& origin() const { return origin_; }
  std::optional<std::int64_t> checked_at() const { return checked_at_; }
  bool fetching() const { return fetching_; }
  std::optional<qlm_core::region::Region> region() const { return region_; }
  const std::filesystem::path& config_dir() const { return config_dir_; }
  const std::shared_ptr<sources::masters::Book>& book() const { return book_; }
  const std::optional<std::string>& file_error() const { return file_error_; }
  const std::optional<std::string>& directory_error() const { return directory_error_; }
  ui::Events<MastersEvent>& events() { return events_; }

  // The freshness check the hourly timer runs.
  void hourly_check();

 private:
  using FetchOutcome =
      qlm_core::Result<std::pair<std::string, sources::directory::Directory>, std::string>;
  std::int64_t now() const;
  void apply_fetch(std::optional<FetchOutcome> outcome);

  std::filesystem::path config_dir_;
  MastersEnv env_;
  persist::masters::MastersFile file_;
  bool copy_owed_ = false;  // masters.json could not be used: copy it aside before writing
  sources::directory::Directory directory_;
  DirectoryOrigin origin_;
  std::optional<std::int64_t> checked_at_;
  std::optional<std::string> file_error_;
  std::optional<std::string> directory_error_;
  bool fetching_ = false;
  std::optional<qlm_core::region::Region> region_;
  std::shared_ptr<sources::masters::Book> book_ = std::make_shared<sources::masters::Book>();
  QTimer hourly_;
  ui::Events<MastersEvent> events_;
};

// The rows of the state's directory and file.
std::vector<MasterRow> rows(const MastersState& state);

}  // namespace state::masters
