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
// Items merged between two reads of the clock.
constexpr std::size_t kMergeBudget = 4096;
constexpr std::size_t kTextBlock = 64 * 1024;

}  // namespace

ViewJob::ViewJob(ListFilter filter, Query query, SortKey key, bool descending,
                 std::optional<std::vector<std::size_t>> candidates)
    : filter_(std::move(filter)),
      query_(std::move(query)),
      key_(key),
      descending_(descending),
      candidates_(std::move(candidates)) {}

void ViewJob::collect_one(const std::vector<Row>& rows, std::size_t index) {
  SortItem item = sort_item(key_, descending_, rows[index], index);
  if (const std::size_t n = item.text.size(); n != 0) {
    if (text_blocks_.empty() || block_used_ + n > block_size_) {
      block_size_ = std::max(kTextBlock, n);
      text_blocks_.push_back(std::make_unique<char[]>(block_size_));
      block_used_ = 0;
    }
    char* at = text_blocks_.back().get() + block_used_;
    std::memcpy(at, item.text.data(), n);
    block_used_ += n;
    item.text = std::string_view(at, n);
  }
  items_.push_back(item);
}

bool ViewJob::step(const std::vector<Row>& rows, const std::vector<server::Entry>& entries,
                   Clock::time_point until) {
  if (stage_ == Stage::Collect) {
    const std::size_t length = std::min(rows.size(), entries.size());
    const std::size_t total = candidates_ ? candidates_->size() : length;
    if (next_ == 0) items_.reserve(total);
    std::size_t since_check = 0;
    while (next_ < total) {
      const std::size_t index = candidates_ ? (*candidates_)[next_] : next_;
      ++next_;
      if (index < length &&
          (candidates_ || matches(rows[index], entries[index], filter_, query_))) {
        collect_one(rows, index);
      }
      if (++since_check == kCheckEvery) {
        since_check = 0;
        if (Clock::now() >= until) return false;
      }
    }
    candidates_.reset();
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
    spare_.resize(items_.size());
    width_ = kRun;
    lo_ = left_ = out_ = 0;
    right_ = std::min(kRun, items_.size());
  }
  if (stage_ == Stage::Merge) {
    while (!merge_some(kMergeBudget)) {
      if (Clock::now() >= until) return false;
    }
    finish();
  }
  return true;
}

// Merges up to `budget` items of the current pass, going on to the next pass; true once
// one run spans every item.
bool ViewJob::merge_some(std::size_t budget) {
  const std::size_t n = items_.size();
  const SortItemLess less = SortItemLess::of(key_, descending_);
  while (budget > 0 && width_ < n) {
    const std::size_t mid = std::min(lo_ + width_, n);
    const std::size_t hi = std::min(lo_ + 2 * width_, n);
    for (; budget > 0 && out_ < hi; --budget) {
      if (left_ < mid && (right_ >= hi || !less(items_[right_], items_[left_]))) {
        spare_[out_++] = items_[left_++];
      } else {
        spare_[out_++] = items_[right_++];
      }
    }
    if (out_ < hi) return false;
    lo_ = hi;
    if (lo_ >= n) {
      std::swap(items_, spare_);
      width_ *= 2;
      lo_ = 0;
    }
    left_ = out_ = lo_;
    right_ = std::min(lo_ + width_, n);
  }
  return width_ >= n;
}

void ViewJob::finish() {
  result_.resize(items_.size());
  for (std::size_t i = 0; i < items_.size(); ++i) result_[i] = items_[i].index;
  items_ = {};
  spare_ = {};
  text_blocks_.clear();
  stage_ = Stage::Done;
}

std::vector<std::size_t> ViewJob::take() {
  return std::move(result_);
}

}  // namespace model::list
