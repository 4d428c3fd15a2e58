#pragma once

#include "model/list/server_list.h"

namespace model::list {

// Selection states the views must handle that no user step leads to directly.
struct SelectionForTests {
  // Nothing selected; the focus stays.
  static void clear(ServerList& list) { list.selection_.clear(); }
  // Nothing selected, focused or anchored.
  static void reset(ServerList& list) {
    list.selection_ = {};
    list.selection_.resize(list.entries_.size());
  }
};

}  // namespace model::list
