#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "model/list/filter.h"
#include "model/list/query.h"
#include "model/list/row.h"
#include "model/list/sort.h"
#include "model/server/entry.h"

namespace model::list {

// A new view of a large list (the rows that pass a filter, in an order) worked out a slice
// at a time, so no step holds its thread longer than it is given. It reads the rows only
// while collecting them and keeps copies of their sort keys, texts included: a row remade
// between slices cannot hurt it, but the finished order does not know of the change, so the
// list puts such rows right itself.
class ViewJob {
 public:
  using Clock = std::chrono::steady_clock;

  // Every row is tested against the filter and query (`candidates` none), or only the given
  // entry indices, taken as passing (a new order of the rows on show).
  ViewJob(ListFilter filter, Query query, SortKey key, bool descending,
          std::optional<std::vector<std::size_t>> candidates);
  ViewJob(ViewJob&&) = default;
  ViewJob& operator=(ViewJob&&) = default;
  ViewJob(const ViewJob&) = delete;
  ViewJob& operator=(const ViewJob&) = delete;

  // The same view from the start, testing every row.
  ViewJob afresh() const { return ViewJob(filter_, query_, key_, descending_, std::nullopt); }

  // Works until `until` (at least a little each call); true once the view is done.
  bool step(const std::vector<Row>& rows, const std::vector<server::Entry>& entries,
            Clock::time_point until);
  bool done() const { return stage_ == Stage::Done; }

  // The finished view: entry indices in display order.
  std::vector<std::size_t> take();

 private:
  enum class Stage { Collect, Runs, Merge, Done };

  void collect_one(const std::vector<Row>& rows, std::size_t index);
  bool merge_some(std::size_t budget);
  void finish();

  ListFilter filter_;
  Query query_;
  SortKey key_;
  bool descending_;
  std::optional<std::vector<std::size_t>> candidates_;
  Stage stage_ = Stage::Collect;
  std::size_t next_ = 0;  // collect: the next row or candidate; runs: the next run
  std::vector<SortItem> items_;
  std::vector<SortItem> spare_;  // the merge's other buffer
  // The texts the items view, in blocks that never move.
  std::vector<std::unique_ptr<char[]>> text_blocks_;
  std::size_t block_used_ = 0;
  std::size_t block_size_ = 0;
  // The merge pass: runs of `width_` from items_ into spare_, at the pair starting at lo_,
  // with the read positions of both runs and the write position.
  std::size_t width_ = 0;
  std::size_t lo_ = 0;
  std::size_t left_ = 0;
  std::size_t right_ = 0;
  std::size_t out_ = 0;
  std::vector<std::size_t> result_;
};

}  // namespace model::list
