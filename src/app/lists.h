#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

// Qt's "slots" keyword macro would eat the list's field of that name.
#pragma push_macro("slots")
#undef slots
#include "model/list/server_list.h"
#pragma pop_macro("slots")
#include "persist/layout/layout.h"
#include "ui/entity.h"

namespace services {
class Services;
}
namespace state::servers {
class ServerListState;
}

namespace app {

// The lists of the main window until the list browser exists: the favourites (servers.json
// and the demo rows, queried in rounds) for every source. Without a services hub (tests) it
// holds the demo rows with their last answers and queries nothing.
class Lists : public ui::Entity {
  Q_OBJECT
 public:
  Lists(std::shared_ptr<services::Services> hub, const std::filesystem::path& config_dir,
        std::uint32_t demo_rows, std::shared_ptr<const model::list::CountryLookup> lookup,
        QObject* parent = nullptr);
  ~Lists() override;

  model::list::ServerList& active_list();
  const model::list::ServerList& active_list() const;
  persist::layout::SourceTab active_source() const { return active_; }
  void set_active(persist::layout::SourceTab source);
  bool active_is_favorites() const { return active_ == persist::layout::SourceTab::Favorites; }
  state::servers::ServerListState* favorites() const { return favorites_.get(); }

  // What the status bar reads of the active list.
  bool round_running() const;
  std::optional<std::chrono::system_clock::time_point> last_refresh() const;
  std::optional<std::string> status_text() const;
  const std::optional<std::string>& notice() const { return notice_; }
  const model::list::CountryLookup& lookup() const { return *lookup_; }

  // The perf control file's switches of the favourites.
  void set_demo_refresh(bool on);
  void refresh();
  // Sort through the list state, which keeps the favourites' order in servers.json.
  void set_sort(bool descending, model::list::SortKey key);

 private:
  std::shared_ptr<const model::list::CountryLookup> lookup_;
  std::unique_ptr<state::servers::ServerListState> favorites_;
  model::list::ServerList static_list_;
  persist::layout::SourceTab active_ = persist::layout::SourceTab::Favorites;
  std::optional<std::string> notice_;
};

}  // namespace app
