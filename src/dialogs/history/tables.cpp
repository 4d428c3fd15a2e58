/*
 * Turns the dialog's history series and map changes into rows of painted cells. For buckets, one
 * list of column descriptions supplies both the header cells and the figures, so the two cannot
 * drift apart. Both row builders take a window of row numbers, clip it to the data and return no
 * rows while the dialog has no data.
 */
#include "dialogs/history/tables.h"

#include <fmt/format.h>

#include "dialogs/form.h"
#include "dialogs/history/history_dialog.h"
#include "dialogs/history/style.h"
#include "kit/chart/model.h"

namespace dialogs::history {

namespace hist = qlm_core::history;

// A view other than Latency gets the player columns.
std::vector<TableColumn> table_columns(View view) {
  auto samples = [](const hist::Point& p) { return thousands(p.samples); };
  if (view == View::Latency) {
    return {
        {"Average", 90, [](const hist::Point& p) { return ms_text(p.ping_avg); }},
        {"Level", 60,
         [](const hist::Point& p) -> std::string {
           // The average is optional and is tested before it is read; a bucket without one shows a
           // dash for its level.
           return p.ping_avg ? level_word(level_of(*p.ping_avg)) : "\u2014";
         }},
        {"Min", 70, [](const hist::Point& p) { return ms_text(p.ping_min); }},
        {"Max", 70, [](const hist::Point& p) { return ms_text(p.ping_max); }},
        {"Samples", 80, samples},
    };
  }
  return {
      {"Average", 90, [](const hist::Point& p) { return players_text(p.players_avg); }},
      {"Peak", 70, [](const hist::Point& p) { return count_text(p.players_max); }},
      {"Slots", 70, [](const hist::Point& p) { return count_text(point_slots(p)); }},
      {"Samples", 80, samples},
  };
}

Cell header_cell(const TableColumn& column) {
  return {column.header, column.width, true, false, style::kHistory.muted};
}

// Repeats the header cell's width and right alignment, so figures line up under their heading.
Cell data_cell(const TableColumn& column, const hist::Point& point) {
  return {column.format(point), column.width, true, true, style::kHistory.figure};
}

std::vector<Row> bucket_rows(const HistoryDialog& dialog, std::size_t start, std::size_t end) {
  std::vector<Row> rows;
  const auto& series = dialog.series();
  if (!series) return rows;
  const auto& points = series->points;
  const std::int64_t step = hist::step_seconds(series->step);
  const auto columns = table_columns(dialog.view());
  for (std::size_t i = start; i < end && i < points.size(); ++i) {
    // Points are stored oldest first, so rows count from the back: of 10 points, row 0 reads index
    // 9 and row 3 index 6. The loop's size check keeps this from wrapping below 0.
    const auto& point = points[points.size() - 1 - i];
    Row row;
    row.cells.push_back({kit::chart::bucket_label(point.t, step, dialog.split()),
                         style::kHistory.time_width, false, false, style::kHistory.caption});
    for (const auto& column : columns) row.cells.push_back(data_cell(column, point));
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<Row> map_rows(const HistoryDialog& dialog, std::size_t start, std::size_t end,
                          std::int64_t now) {
  std::vector<Row> rows;
  const auto& maps = dialog.maps();
  if (!maps) return rows;
  // Unlike the points, the map changes are read in stored order.
  for (std::size_t i = start; i < end && i < maps->size(); ++i) {
    const auto& change = (*maps)[i];
    std::string ran_for;
    QColor colour = style::kHistory.caption;
    if (change.lasted) {
      ran_for = kit::chart::format_duration(*change.lasted);
    } else if (dialog.target().offline) {
      // Nothing says the map still runs on a server that does not answer.
      ran_for = kNoAnswerNow;
    } else {
      // No recorded length means the map still runs, so its time is counted up to the caller's
      // clock: a start of 400 and a now of 1000 give 600.
      ran_for = fmt::format("now, {} so far", kit::chart::format_duration(now - change.t));
      // The index counts from the whole list, not the window, so a scrolled view never highlights
      // its own first row.
      if (i == 0) colour = style::kHistory.figure;
    }
    const std::string started = kit::chart::time_label(change.t, dialog.split());
    Row row;
    // Must be built before ran_for is moved into its cell below.
    row.label = fmt::format("{}, {}, {}", started, change.map, ran_for);
    row.cells.push_back(
        {started, style::kHistory.started_width, false, false, style::kHistory.caption});
    row.cells.push_back({change.map, 0, false, false, style::kHistory.map_name});
    row.cells.push_back({std::move(ran_for), style::kHistory.ran_for_width, true, false, colour});
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace dialogs::history
