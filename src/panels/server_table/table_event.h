#pragma once

#include <map>
#include <string>
#include <variant>
#include <vector>

namespace panels::server_table {

struct Remove {
  std::vector<std::string> ids;
};
struct Edit {
  std::string id;
};
struct Activate {};
struct ColumnsResized {
  std::map<std::string, float> widths;
};

// What the server table (and the info panel) report to the workspace.
using TableEvent = std::variant<Remove, Edit, Activate, ColumnsResized>;

}  // namespace panels::server_table
