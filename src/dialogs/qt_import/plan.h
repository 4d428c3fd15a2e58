#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dialogs/qt_settings/qt_settings.h"
#include "model/list/server_list.h"
#include "model/server/entry.h"

namespace dialogs::qt_import {

// What importing the predecessor's servers changes: favourites to add, and empty details
// of existing favourites to fill in (a value that exists is never replaced).
struct ImportPlan {
  std::vector<model::server::Entry> new_entries;
  std::vector<model::list::MetaUpdate> updates;
};

ImportPlan plan_import(const std::vector<qt_settings::QtServer>& servers, bool source,
                       const std::vector<model::server::Entry>& entries);

// "Imported 3 new servers", ", filled in details on 1 existing server".
std::string import_message(std::uint64_t added, std::uint64_t filled);

// How many predecessor servers are favourites already (a demo row never counts).
std::uint64_t already_in_list(const std::vector<qt_settings::QtServer>& servers,
                              const std::vector<model::server::Entry>& entries);

}  // namespace dialogs::qt_import
