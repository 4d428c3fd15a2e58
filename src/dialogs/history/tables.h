#pragma once

#include <QColor>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/history/types.h"

namespace dialogs::history {

class HistoryDialog;
enum class View : std::uint8_t;

// One figure column of the bucket table.
struct TableColumn {
  std::string header;
  float width = 0;
  std::function<std::string(const qlm_core::history::Point&)> format;
};

std::vector<TableColumn> table_columns(View view);

// One painted cell of a row: width 0 takes what the fixed cells leave.
struct Cell {
  std::string text;
  float width = 0;
  bool right = false;
  bool mono = false;
  QColor colour;
};

struct Row {
  std::vector<Cell> cells;
  std::string label;  // accessible label; empty: the cells' texts
};

// The bucket table's rows start..end (exclusive), row 0 the newest bucket.
std::vector<Row> bucket_rows(const HistoryDialog& dialog, std::size_t start, std::size_t end);
// The Ran for text of the newest map of a server that does not answer now.
inline constexpr const char* kNoAnswerNow = "no answer now";
// The map list's rows start..end, newest first; `now` dates the running map.
std::vector<Row> map_rows(const HistoryDialog& dialog, std::size_t start, std::size_t end,
                          std::int64_t now);

Cell header_cell(const TableColumn& column);
Cell data_cell(const TableColumn& column, const qlm_core::history::Point& point);

}  // namespace dialogs::history
