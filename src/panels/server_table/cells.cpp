/*
 * Turns a server row into what the table draws. text_look() picks the text, colour and font of one
 * text cell; row_cells() builds the whole row from it and adds the icons, and row_cell_text()
 * takes only text and size from it for measuring. Since both go through text_look(), a measured
 * cell has the same text and font size as the drawn one.
 */
#include "panels/server_table/cells.h"

#include "panels/server_table/columns.h"
#include "panels/server_table/icons.h"
#include "panels/server_table/style.h"
#include "services/game_icons/cache.h"
#include "ui/qtext.h"

namespace panels::server_table {

QColor secondary_color(bool selected) {
  return selected ? kCellColors.light : kCellColors.grey;
}
QColor dim_color(bool selected) {
  return selected ? kCellColors.grey : kCellColors.dim;
}

// The order of the tests matters: an offline row keeps the offline colour even if its info is
// known. Selection drops the fading, so the colour stays strong on the highlighted row.
QColor status_color(const model::list::Row& row, bool selected) {
  if (row.offline) {
    QColor c = kCellColors.offline;
    if (!selected) c.setAlpha(kCellColors.offline_alpha);
    return c;
  }
  if (row.has_info) {
    QColor c = kCellColors.has_info;
    if (!row.answered && !selected) c.setAlpha(kCellColors.stale_alpha);
    return c;
  }
  return dim_color(selected);
}

namespace {

TextLook look(std::string_view text, QColor color, const kit::style::Font& font = kCellFonts.text) {
  return {text, color, font};
}

}  // namespace

TextLook text_look(const model::list::Row& row, std::size_t column, bool selected) {
  switch (column) {
    case kNumber:
      return look(row.index_cell(), secondary_color(selected));
    case kServer:
      return look(row.name_cell(), row.answered || selected ? kCellColors.main : kCellColors.grey,
                  kCellFonts.name);
    case kMap:
      return look(row.map_cell(), status_color(row, selected));
    case kPlayers: {
      // The room and the ping band count only for a row that answered; without an answer both
      // cells are simply dim.
      if (!row.answered) return look(row.players_cell(), dim_color(selected));
      if (row.room == 0) return look(row.players_cell(), kCellColors.full, kCellFonts.full);
      if (row.room == 1) return look(row.players_cell(), kCellColors.grey);
      return look(row.players_cell(), kCellColors.main);
    }
    case kPing:
      return look(row.ping_cell(),
                  row.answered ? kCellColors.ping(row.ping_band) : dim_color(selected));
    case kGroup:
      return look(row.group_cell(), secondary_color(selected));
    case kMaster:
      return look(row.master_cell(), secondary_color(selected));
    // Icon columns end up here and get an empty text.
    default:
      return look({}, secondary_color(selected));
  }
}

std::vector<kit::table::CellContent> row_cells(const model::list::Row& row, bool selected,
                                               bool with_master, qreal dpr,
                                               services::game_icons::GameIcons* game_icons) {
  const std::size_t n = with_master ? kMasterColumnCount : kColumnCount;
  // Cells are addressed by column number, so those left unfilled, such as the lock of a row
  // without a password, stay as empty cells in their place.
  std::vector<kit::table::CellContent> cells(n);
  const double opacity = icon_opacity(row);
  const QColor tint = secondary_color(selected);
  if (row.secure) {
    auto badge = game_icons ? game_icons->vac() : nullptr;
    // The built-in shield stands in while the badge's picture loads, and for one refused.
    QPixmap icon = badge ? image_pixmap(*badge, kVacPx, kVacPx, opacity, dpr) : QPixmap();
    // A null pixmap covers three cases: no icon service, no badge from it, or a picture that is
    // not ready.
    cells[kVac].icon = icon.isNull() ? vac_pixmap(tint, opacity, dpr) : std::move(icon);
  }
  // An app id of 0 is treated like a missing one, so no icon is looked up for it.
  if (row.app_id && *row.app_id != 0 && game_icons) {
    if (auto icon = game_icons->get(*row.app_id)) {
      cells[kGame].icon = image_pixmap(*icon, kGamePx, kGamePx, opacity, dpr);
    }
  }
  // The flag keeps its own colours and takes only the opacity; the lock and the built-in shield
  // also take the tint, which follows the selection.
  if (row.flag && !row.flag->isNull()) cells[kCountry].icon = flag_pixmap(*row.flag, opacity, dpr);
  if (row.password) cells[kPassword].icon = lock_pixmap(tint, opacity, dpr);
  for (std::size_t column : {kNumber, kServer, kMap, kPlayers, kPing, kGroup, kMaster}) {
    // Without the Master column n is 10 and kMaster is 10, so it is skipped; writing it would run
    // past the end of the vector.
    if (column >= n) continue;
    const TextLook look = text_look(row, column, selected);
    auto& cell = cells[column];
    cell.text = ui::qtext(look.text);
    cell.colour = look.color;
    cell.font_px = look.font.px;
    cell.weight = look.font.weight;
    cell.elide = true;
  }
  return cells;
}

std::optional<kit::table::CellText> row_cell_text(const model::list::Row& row, std::size_t column,
                                                  bool with_master) {
  switch (column) {
    case kNumber:
    case kServer:
    case kMap:
    case kPlayers:
    case kPing:
    case kGroup:
      break;
    // Measurable only when the table has the column; otherwise it gives none, as the icon columns
    // do.
    case kMaster:
      if (with_master) break;
      return std::nullopt;
    default:
      return std::nullopt;
  }
  // Passing false for the selection is enough here: it changes only colours, not the text or the
  // font size.
  const TextLook look = text_look(row, column, false);
  return kit::table::CellText{ui::qtext(look.text), look.font.px};
}

}  // namespace panels::server_table
