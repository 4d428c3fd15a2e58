#pragma once

#include <chrono>
#include <cstdint>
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

namespace app {

// Stands in for the list browser until it exists: one favourites list holding the demo rows
// with their last answers. It never queries anything.
class DemoLists : public ui::Entity {
  Q_OBJECT
 public:
  DemoLists(std::uint32_t demo_rows, std::shared_ptr<const model::list::CountryLookup> lookup,
            QObject* parent = nullptr);

  model::list::ServerList& active_list() { return list_; }
  const model::list::ServerList& active_list() const { return list_; }
  persist::layout::SourceTab active_source() const { return active_; }
  void set_active(persist::layout::SourceTab source);
  bool active_is_favorites() const { return active_ == persist::layout::SourceTab::Favorites; }

  // What the status bar reads of the active list.
  bool round_running() const { return false; }
  std::optional<std::chrono::system_clock::time_point> last_refresh() const { return {}; }
  const std::optional<std::string>& status_text() const { return status_; }
  const std::optional<std::string>& notice() const { return notice_; }
  const model::list::CountryLookup& lookup() const { return *lookup_; }

 private:
  std::shared_ptr<const model::list::CountryLookup> lookup_;
  model::list::ServerList list_;
  persist::layout::SourceTab active_ = persist::layout::SourceTab::Favorites;
  std::optional<std::string> status_;
  std::optional<std::string> notice_;
};

}  // namespace app
