#pragma once

#include <QObject>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/server/entry.h"
#include "services/stream.h"

namespace sources {
class ListSource;
}
namespace state::servers {
class ServerListState;
}

namespace state::browser {

// What one batch of source events hands to its list.
struct SourceBatch {
  std::vector<model::server::Entry> entries;                     // all Entries, in order
  std::optional<std::vector<model::server::Entry>> replacement;  // the last Replace
  std::optional<std::string> error;                              // the last Failed text
  bool first = false;                                            // the first batch of the fetch
  bool done = false;                                             // a Done was in the batch
  bool replaced = false;  // a Replace arrived during this fetch, in this batch or before
  std::int64_t since = 0;
  std::shared_ptr<sources::ListSource> source;
};

// The fetches of one list with a source: started on the list's runtime, their events taken
// in batches of batchMs and applied to the list. Lives as a child of its list.
class ListFetch : public QObject {
  Q_OBJECT
 public:
  // The list's fetch state, made on first use.
  static ListFetch& of(servers::ServerListState& list);

  // Starts a fetch; during a running one only remembers that another one is owed (forced
  // when any of the requests was). A forced fetch stops the running query round.
  void fetch(bool force);
  void apply_source_batch(SourceBatch batch);
  void finish_fetch();

  std::optional<bool> pending_fetch() const { return pending_; }

 private:
  explicit ListFetch(servers::ServerListState& list);

  servers::ServerListState& list_;
  std::optional<bool> pending_;
  std::uint64_t fetch_id_ = 0;
  services::Streams streams_;
};

}  // namespace state::browser
