#pragma once

#include <QColor>
#include <string_view>
#include <vector>

#include "kit/style/font.h"
#include "kit/table/table_delegate.h"
#include "model/list/row.h"

namespace services::game_icons {
class GameIcons;
}

namespace panels::server_table {

// How one text cell of a row is drawn.
struct TextLook {
  std::string_view text;
  QColor color;
  kit::style::Font font;
};

// The texts of the row's cells; `column` indexes MASTER_COLUMNS and must be a text column.
TextLook text_look(const model::list::Row& row, std::size_t column, bool selected);

// Number, group, master and tinted icons.
QColor secondary_color(bool selected);
// Texts of rows without an answer.
QColor dim_color(bool selected);
// The map column's colour: offline red, known blue, else dim.
QColor status_color(const model::list::Row& row, bool selected);
// Icons of rows without an answer are drawn at 40 %.
inline double icon_opacity(const model::list::Row& row) {
  return row.answered ? 1.0 : 0.4;
}

// The cells of one row in column order: ten, or eleven with the Master column. The game
// cell shows the cached icon of the row's app (the lookup asks for a missing one) and the
// VAC cell the cached badge, else the built-in shield.
std::vector<kit::table::CellContent> row_cells(const model::list::Row& row, bool selected,
                                               bool with_master, qreal dpr,
                                               services::game_icons::GameIcons* game_icons);

// The plain text of a text or number cell and its size, for measuring; none for icons.
std::optional<kit::table::CellText> row_cell_text(const model::list::Row& row, std::size_t column,
                                                  bool with_master);

}  // namespace panels::server_table
