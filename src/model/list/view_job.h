#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <span>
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
//
// Its buffers are megabytes for a large list. Fresh pages cost a fault each the first time
// they are written and unmapping them is slow too, so no step writes or frees a whole buffer:
// they fill as the work goes, the last merge pass writes the finished order itself, and they
// are given back one per step before the job reports done.
class ViewJob {
 public:
  using Clock = std::chrono::steady_clock;

  // Every row is tested against the filter and query, or (`over_shown`) the rows on show are
  // taken as passing (a new order of them). Those are read from the list at each step while
  // the job collects, so the list must not change them meanwhile (see reads_shown).
  ViewJob(ListFilter filter, Query query, SortKey key, bool descending, bool over_shown);
  ViewJob(ViewJob&&) = default;
  ViewJob& operator=(ViewJob&&) = default;
  ViewJob(const ViewJob&) = delete;
  ViewJob& operator=(const ViewJob&) = delete;

  // The same view from the start, testing every row.
  ViewJob afresh() const { return ViewJob(filter_, query_, key_, descending_, false); }
  // Takes over the buffers of the job this one replaces: their pages are already written, so
  // filling them again costs no faults, and the replaced job frees nothing.
  void reuse_buffers(ViewJob&& replaced);

  // Works until `until` (at least a little each call); true once the view is done. `shown`
  // is the list's rows on show.
  bool step(const std::vector<Row>& rows, const std::vector<server::Entry>& entries,
            std::span<const std::size_t> shown, Clock::time_point until);
  bool done() const { return stage_ == Stage::Done; }
  // Whether a later step still reads the rows on show.
  bool reads_shown() const { return over_shown_ && stage_ == Stage::Collect; }

  // The finished view: entry indices in display order.
  std::vector<std::size_t> take();

 private:
  enum class Stage { Collect, Runs, Merge, Release, Done };
  // A block of item texts; blocks never move while items view them.
  struct TextBlock {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
  };

  void collect_one(const std::vector<Row>& rows, std::size_t index);
  bool merge_some(std::size_t budget);
  bool release_some(Clock::time_point until);

  ListFilter filter_;
  Query query_;
  SortKey key_;
  bool descending_;
  bool over_shown_;
  Stage stage_ = Stage::Collect;
  std::size_t next_ = 0;  // collect: the next row or shown row; runs: the next run
  std::vector<SortItem> items_;
  std::vector<SortItem> spare_;  // the merge's other buffer
  std::vector<TextBlock> text_blocks_;
  std::size_t block_at_ = 0;    // the block being filled
  std::size_t block_used_ = 0;  // bytes of it in use
  // The merge pass: runs of `width_` from items_ into spare_ (the last pass into result_),
  // at the pair starting at lo_, with the read positions of both runs and the write
  // position.
  std::size_t width_ = 0;
  std::size_t lo_ = 0;
  std::size_t left_ = 0;
  std::size_t right_ = 0;
  std::size_t out_ = 0;
  std::vector<std::size_t> result_;
};

}  // namespace model::list
