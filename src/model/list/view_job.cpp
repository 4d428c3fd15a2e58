#include "model/list/view_job.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace model::list {

namespace {

// Rows tested between two reads of the clock.
constexpr std::size_t kCheckEvery = 256;
// Items sorted in one go before the merge passes; a run takes well under a tenth of a
// millisecond.
constexpr std::size_t kRun = 1024;
// Items merged between two reads of the clock: the first pass writes fresh pages, a few
// dozen of them per budget.
constexpr std::size_t kMergeBudget = 1024;
constexpr std::size_t kTextBlock = 64 * 1024;

}  // namespace

ViewJob::ViewJob(ListFilter filter, Query query, SortKey key, bool descending, bool over_shown)
    : filter_(std::move(filter)),
      query_(std::move(query)),
      key_(key),
      descending_(descending),
      over_shown_(over_shown) {}

void ViewJob::reuse_buffers(ViewJob&& replaced) {
  items_ = std::move(replaced.items_);
  items_.clear();
  spare_ = std::move(replaced.spare_);
  spare_.clear();
  result_ = std::move(replaced.result_);
  result_.clear();
  text_blocks_ = std::move(replaced.text_blocks_);
  block_at_ = 0;
  block_used_ = 0;
}

void ViewJob::collect_one(const std::vector<Row>& rows, std::size_t index) {
  SortItem item = sort_item(key_, descending_, rows[index], index);
  if (const std::size_t n = item.text.size(); n != 0) {
    while (block_at_ < text_blocks_.size() && block_used_ + n > text_blocks_[block_at_].size) {
      ++block_at_;
      block_used_ = 0;
    }
    if (block_at_ == text_blocks_.size()) {
      const std::size_t size = std::max(kTextBlock, n);
      text_blocks_.push_back({std::make_unique_for_overwrite<char[]>(size), size});
    }
    char* at = text_blocks_[block_at_].data.get() + block_used_;
    std::memcpy(at, item.text.data(), n);
    block_used_ += n;
    item.text = std::string_view(at, n);
  }
  items_.push_back(item);
}

bool ViewJob::step(const std::vector<Row>& rows, const std::vector<server::Entry>& entries,
                   std::span<const std::size_t> shown, Clock::time_point until) {
  if (stage_ == Stage::Collect) {
    const std::size_t length = std::min(rows.size(), entries.size());
    const std::size_t total = over_shown_ ? shown.size() : length;
    // Reserving maps pages without writing them: the pushes below fault them in a few at a
    // time.
    if (next_ == 0) items_.reserve(total);
    std::size_t since_check = 0;
    while (next_ < total) {
      const std::size_t index = over_shown_ ? shown[next_] : next_;
      ++next_;
      if (index < length &&
          (over_shown_ || matches(rows[index], entries[index], filter_, query_))) {
        collect_one(rows, index);
      }
      if (++since_check == kCheckEvery) {
        since_check = 0;
        if (Clock::now() >= until) return false;
      }
    }
    stage_ = Stage::Runs;
    next_ = 0;
  }
  const SortItemLess less = SortItemLess::of(key_, descending_);
  if (stage_ == Stage::Runs) {
    while (next_ < items_.size()) {
      const auto first = items_.begin() + static_cast<std::ptrdiff_t>(next_);
      next_ = std::min(next_ + kRun, items_.size());
      std::sort(first, items_.begin() + static_cast<std::ptrdiff_t>(next_), less);
      if (next_ < items_.size() && Clock::now() >= until) return false;
    }
    stage_ = Stage::Merge;
    spare_.clear();
    spare_.reserve(items_.size());
    result_.clear();
    result_.reserve(items_.size());
    width_ = kRun;
    lo_ = left_ = out_ = 0;
    right_ = std::min(kRun, items_.size());
  }
  if (stage_ == Stage::Merge) {
    if (width_ >= items_.size()) {
      // One run: it is the order (a small list, a few items).
      for (const SortItem& item : items_) result_.push_back(item.index);
    } else {
      while (!merge_some(kMergeBudget)) {
        if (Clock::now() >= until) return false;
      }
    }
    stage_ = Stage::Release;
    if (Clock::now() >= until) return false;
  }
  if (stage_ == Stage::Release) {
    if (!release_some(until)) return false;
    stage_ = Stage::Done;
  }
  return true;
}

// Merges up to `budget` items of the current pass, going on to the next pass; true once
// the last pass, which writes the entry indices of the order, is done.
bool ViewJob::merge_some(std::size_t budget) {
  const std::size_t n = items_.size();
  const SortItemLess less = SortItemLess::of(key_, descending_);
  while (budget > 0 && width_ < n) {
    const bool last = width_ >= n - width_;
    const std::size_t mid = std::min(lo_ + width_, n);
    const std::size_t hi = std::min(lo_ + 2 * width_, n);
    for (; budget > 0 && out_ < hi; --budget, ++out_) {
      const bool from_left = left_ < mid && (right_ >= hi || !less(items_[right_], items_[left_]));
      const SortItem& item = from_left ? items_[left_++] : items_[right_++];
      if (last) {
        result_.push_back(item.index);
      } else if (out_ < spare_.size()) {
        spare_[out_] = item;
      } else {
        spare_.push_back(item);  // the first pass: pages written as it goes
      }
    }
    if (out_ < hi) return false;
    lo_ = hi;
    if (lo_ >= n) {
      if (last) {
        width_ = n;
        break;
      }
      std::swap(items_, spare_);
      width_ *= 2;
      lo_ = 0;
    }
    left_ = out_ = lo_;
    right_ = std::min(lo_ + width_, n);
  }
  return width_ >= n;
}

// Gives the buffers back, one between two reads of the clock; true once all are gone.
bool ViewJob::release_some(Clock::time_point until) {
  if (spare_.capacity() != 0) {
    std::vector<SortItem>().swap(spare_);
    if (Clock::now() >= until) return false;
  }
  if (items_.capacity() != 0) {
    std::vector<SortItem>().swap(items_);
    if (Clock::now() >= until) return false;
  }
  text_blocks_.clear();
  block_at_ = block_used_ = 0;
  return true;
}

std::vector<std::size_t> ViewJob::take() {
  return std::move(result_);
}

}  // namespace model::list
