#pragma once

// The master choice and directory. Stand-in until the masters subsystem: the choice is not
// read from or written to masters.json (it starts empty each run and save() only re-applies
// it), the directory is handed in (empty by default) and never fetched, and custom masters
// are added without the address validator. The names and shapes are the lasting ones.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/region/region.h"
#include "persist/masters/masters_file.h"
#include "sources/masters/book.h"
#include "state/masters/load_status.h"
#include "state/masters/rows.h"
#include "ui/entity.h"
#include "ui/events.h"

namespace state::masters {

// The fetch specs of the enabled masters changed.
struct MastersEvent {};

class MastersState : public ui::Entity {
  Q_OBJECT
 public:
  explicit MastersState(std::filesystem::path config_dir, Directory directory = {},
                        QObject* parent = nullptr);

  // Stores a changed region and re-applies the specs; emits MastersEvent when they changed.
  void set_region(std::optional<qlm_core::region::Region> region);
  // Writes the enabled masters' specs into the Book; gives whether they changed.
  bool apply_specs();
  // After an edit of file(): re-applies the specs, emits when they changed, notifies.
  void save();
  // Replaces the directory in use (the directory fetch's job later); same as save().
  void set_directory(Directory directory);
  // Turns a directory or custom master on or off, then save().
  bool set_enabled(std::string_view id, bool on);
  // Adds (or turns on) a custom master from a parsed endpoint, then save(); gives its id.
  std::string add_custom(persist::masters::Master master);

  // (loading, failed) over the Book's masters.
  std::pair<std::size_t, std::size_t> counts() const;
  // The load status of one master in the Book, or none when the Book does not hold it.
  std::optional<LoadStatus> status(std::string_view id) const;

  const persist::masters::MastersFile& file() const { return file_; }
  persist::masters::MastersFile& file() { return file_; }
  const Directory& directory() const { return directory_; }
  std::optional<qlm_core::region::Region> region() const { return region_; }
  const std::filesystem::path& config_dir() const { return config_dir_; }
  const std::shared_ptr<sources::masters::Book>& book() const { return book_; }
  const std::optional<std::string>& file_error() const { return file_error_; }
  ui::Events<MastersEvent>& events() { return events_; }

 private:
  std::filesystem::path config_dir_;
  persist::masters::MastersFile file_;
  Directory directory_;
  std::optional<std::string> file_error_;
  std::optional<qlm_core::region::Region> region_;
  std::shared_ptr<sources::masters::Book> book_ = std::make_shared<sources::masters::Book>();
  ui::Events<MastersEvent> events_;
};

// The rows of the state's directory and file.
std::vector<MasterRow> rows(const MastersState& state);

}  // namespace state::masters
