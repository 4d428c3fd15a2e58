#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/history/types.h"
#include "dialogs/history/models.h"
#include "kit/chart/model.h"
#include "services/history/recorder.h"
#include "ui/entity.h"

namespace qlm_core::runtime {
class Runtime;
}

namespace dialogs::history {

enum class View : std::uint8_t { Latency = 0, Players = 1, Maps = 2 };
enum class ShowAs : std::uint8_t { Chart = 0, Table = 1 };

// The server a dialog is for, built from the selected row.
struct HistoryTarget {
  std::string address;
  std::string name;
  std::optional<std::uint32_t> max_slots;  // of the latest answer
  bool demo = false;
  bool offline = false;  // the latest query of the server got no answer
};

inline constexpr const char* kDemoError = "Demo row: no history is recorded for it.";
inline constexpr const char* kOffError =
    "History is off in this run (QLM_NO_HISTORY or a perf run).";
inline constexpr std::uint32_t kMapLimit = 1000;
inline constexpr std::size_t kPageRows = 13;

// Where a dialog reads from. The default takes the services hub's runtime and recorder;
// a null recorder means the run has no history.
struct Source {
  qlm_core::runtime::Runtime* runtime = nullptr;
  std::shared_ptr<services::history::Recorder> recorder;
  kit::chart::Splitter split = kit::chart::local_split;
  std::function<std::int64_t()> now = services::history::unix_now;  // Unix seconds
  static Source from_services();
};

// The state of the history dialog: one server, one view, the chosen range and form, the
// last applied result and the read in flight. Only the newest read is ever applied.
class HistoryDialog : public ui::Entity {
  Q_OBJECT
 public:
  HistoryDialog(View view, HistoryTarget target, Source source, QObject* parent = nullptr);
  ~HistoryDialog() override;

  // Starts the read of the current view and range (or sets the demo or history-off error).
  void load();
  void set_range(qlm_core::history::Range range);
  void set_show_as(ShowAs show_as);
  // A table or map-list key; false when the key is not one of the six it handles.
  bool navigate(std::string_view key);
  void set_hover(std::optional<std::size_t> index);

  void apply_series(services::history::ReadResult<qlm_core::history::Series> result,
                    qlm_core::history::Range range);
  void apply_maps(services::history::ReadResult<std::vector<qlm_core::history::MapChange>> result);

  // The view scrolls the list so the navigated row shows.
  void on_scroll_to(std::function<void(std::size_t)> fn) { scroll_to_ = std::move(fn); }

  View view() const { return view_; }
  const HistoryTarget& target() const { return target_; }
  qlm_core::history::Range range() const { return range_; }
  ShowAs show_as() const { return show_as_; }
  bool loading() const { return loading_; }
  const std::optional<qlm_core::history::Series>& series() const { return series_; }
  const std::optional<std::vector<qlm_core::history::MapChange>>& maps() const { return maps_; }
  const std::optional<std::string>& error() const { return error_; }
  const Summary& summary() const { return summary_; }
  const std::shared_ptr<const kit::chart::ChartModel>& chart() const { return chart_; }
  std::optional<std::size_t> hover() const { return hover_; }
  std::size_t selected_row() const { return selected_row_; }
  const kit::chart::Splitter& split() const { return source_.split; }
  std::int64_t now() const { return source_.now(); }
  // Reads started so far (tests).
  std::uint64_t reads_started() const { return reads_; }

 private:
  std::size_t row_count() const;

  View view_;
  HistoryTarget target_;
  Source source_;
  qlm_core::history::Range range_ = qlm_core::history::Range::Day;
  ShowAs show_as_ = ShowAs::Chart;
  bool loading_ = false;
  std::optional<qlm_core::history::Series> series_;
  std::optional<std::vector<qlm_core::history::MapChange>> maps_;
  std::optional<std::string> error_;
  Summary summary_;
  std::shared_ptr<const kit::chart::ChartModel> chart_;
  std::optional<std::size_t> hover_;
  std::size_t selected_row_ = 0;
  // The UI side of the read in flight: replacing it drops the earlier read's result.
  std::unique_ptr<QObject> task_;
  std::function<void(std::size_t)> scroll_to_;
  std::uint64_t reads_ = 0;
};

}  // namespace dialogs::history
