/*
 * Keeps the state behind the history dialog and runs its reads. Opening the dialog or choosing
 * another range starts a read on the runtime, whose result comes back through an apply method that
 * stores it and notifies the observers. Range, form, hover and row changes notify in the same way,
 * so a view needs nothing but the getters and one observer.
 */
#include "dialogs/history/history_dialog.h"

#include <fmt/format.h>

#include <algorithm>

#include "services/services.h"
#include "services/spawn.h"

namespace dialogs::history {

namespace hist = qlm_core::history;
using services::history::ReadResult;

Source Source::from_services() {
  Source source;
  // Without services both pointers stay null, and load() then reports that history is off.
  if (!services::ServicesGlobal::has()) return source;
  auto hub = services::services();
  source.runtime = &hub->runtime();
  source.recorder = hub->recorder();
  return source;
}

HistoryDialog::HistoryDialog(View view, HistoryTarget target, Source source, QObject* parent)
    : ui::Entity(parent), view_(view), target_(std::move(target)), source_(std::move(source)) {
  // Fills in functions that the caller left empty, before load() and the getters use them.
  if (!source_.split) source_.split = kit::chart::local_split;
  if (!source_.now) source_.now = services::history::unix_now;
  load();
}

HistoryDialog::~HistoryDialog() = default;

void HistoryDialog::load() {
  if (target_.demo) {
    error_ = kDemoError;
  } else if (!source_.recorder || !source_.runtime) {
    error_ = kOffError;
  } else {
    loading_ = true;
    error_.reset();
    ++reads_;
    // The new context object replaces the one of an earlier read before the next read is spawned.
    task_ = std::make_unique<QObject>();
    auto recorder = source_.recorder;
    if (view_ == View::Maps) {
      services::spawn_on<ReadResult<std::vector<hist::MapChange>>>(
          *source_.runtime, task_.get(), recorder->maps(target_.address, kMapLimit),
          [this](std::optional<ReadResult<std::vector<hist::MapChange>>> r) {
            apply_maps(r ? std::move(*r) : ReadResult<std::vector<hist::MapChange>>("cancelled"));
          });
    } else {
      // Copied, because range_ may have moved on by the time the answer arrives; apply_series()
      // compares the two.
      const hist::Range asked = range_;
      services::spawn_on<ReadResult<hist::Series>>(
          *source_.runtime, task_.get(), recorder->query(target_.address, asked),
          [this, asked](std::optional<ReadResult<hist::Series>> r) {
            apply_series(r ? std::move(*r) : ReadResult<hist::Series>("cancelled"), asked);
          });
    }
  }
  notify();
}

void HistoryDialog::set_range(hist::Range range) {
  if (range == range_) return;
  range_ = range;
  load();
}

void HistoryDialog::set_show_as(ShowAs show_as) {
  show_as_ = show_as;
  notify();
}

void HistoryDialog::apply_series(ReadResult<hist::Series> result, hist::Range range) {
  loading_ = false;
  if (!result) {
    // The last good series, chart and summary stay in place beside the error.
    error_ = fmt::format("Could not read history: {}", result.error());
  } else if (range == range_) {
    // The model is built while the result is still whole; the move into series_ has to come last.
    auto built = view_ == View::Latency
                     ? latency_model(*result, range_, source_.split)
                     : players_model(*result, range_, target_.max_slots, source_.split);
    chart_ = std::make_shared<const kit::chart::ChartModel>(std::move(built.first));
    summary_ = built.second;
    // The index pointed into the old points and could name another bucket, or none, in the new
    // ones.
    hover_.reset();
    series_ = std::move(*result);
  }
  notify();
}

void HistoryDialog::apply_maps(ReadResult<std::vector<hist::MapChange>> result) {
  loading_ = false;
  if (!result)
    error_ = fmt::format("Could not read history: {}", result.error());
  else
    maps_ = std::move(*result);
  notify();
}

void HistoryDialog::set_hover(std::optional<std::size_t> index) {
  if (index == hover_) return;
  hover_ = index;
  notify();
}

std::size_t HistoryDialog::row_count() const {
  if (view_ == View::Maps) return maps_ ? maps_->size() : 0;
  return series_ ? series_->points.size() : 0;
}

bool HistoryDialog::navigate(std::string_view key) {
  const std::size_t n = row_count();
  // An empty list gives 0, so each key leaves the selection on row 0 instead of wrapping below
  // zero. With 20 rows, page down from row 10 gives min(23, 19) = 19, and page up from row 10
  // gives 0.
  const std::size_t last = n == 0 ? 0 : n - 1;
  std::size_t row = selected_row_;
  if (key == "up")
    row = row == 0 ? 0 : row - 1;
  else if (key == "down")
    row = std::min(row + 1, last);
  else if (key == "home")
    row = 0;
  else if (key == "end")
    row = last;
  else if (key == "pageup")
    row = row > kPageRows ? row - kPageRows : 0;
  else if (key == "pagedown")
    row = std::min(row + kPageRows, last);
  else
    return false;
  selected_row_ = row;
  if (scroll_to_) scroll_to_(row);
  notify();
  return true;
}

}  // namespace dialogs::history
