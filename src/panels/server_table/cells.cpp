#include "panels/server_table/cells.h"

#include "panels/server_table/columns.h"
#include "panels/server_table/icons.h"
#include "services/game_icons/cache.h"

namespace panels::server_table {

namespace {

QColor rgba32(std::uint32_t value) {
  return QColor((value >> 24) & 0xFF, (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

QString qstr(std::string_view s) {
  return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

const QColor kMainText(0xfa, 0xfa, 0xfa);
const QColor kGrey(0xa1, 0xa1, 0xa1);
const QColor kLight(0xd4, 0xd4, 0xd4);
const QColor kDim(0x92, 0x92, 0x92);
const QColor kFull(0x5c, 0xdc, 0x78);

}  // namespace

QColor secondary_color(bool selected) {
  return selected ? kLight : kGrey;
}
QColor dim_color(bool selected) {
  return selected ? kGrey : kDim;
}

QColor status_color(const model::list::Row& row, bool selected) {
  if (row.offline) return QColor(0xff, 0x64, 0x67, selected ? 0xff : 0xe0);
  if (row.has_info) return QColor(0x78, 0xbf, 0xf9, row.answered || selected ? 0xff : 0xc0);
  return dim_color(selected);
}

TextLook text_look(const model::list::Row& row, std::size_t column, bool selected) {
  switch (column) {
    case kNumber:
      return {row.index_cell(), secondary_color(selected)};
    case kServer:
      return {row.name_cell(), row.answered || selected ? kMainText : kGrey, 12.5f};
    case kMap:
      return {row.map_cell(), status_color(row, selected)};
    case kPlayers: {
      if (!row.answered) return {row.players_cell(), dim_color(selected)};
      if (row.room == 0) return {row.players_cell(), kFull, 12, 600};
      if (row.room == 1) return {row.players_cell(), kGrey};
      return {row.players_cell(), kMainText};
    }
    case kPing:
      return {row.ping_cell(), row.answered ? rgba32(row.ping_color) : dim_color(selected)};
    case kGroup:
      return {row.group_cell(), secondary_color(selected)};
    case kMaster:
      return {row.master_cell(), secondary_color(selected)};
    default:
      return {{}, secondary_color(selected)};
  }
}

std::vector<kit::table::CellContent> row_cells(const model::list::Row& row, bool selected,
                                               bool with_master, qreal dpr,
                                               services::game_icons::GameIcons* game_icons) {
  const std::size_t n = with_master ? kMasterColumnCount : kColumnCount;
  std::vector<kit::table::CellContent> cells(n);
  const double opacity = icon_opacity(row);
  const QColor tint = secondary_color(selected);
  if (row.secure) {
    auto badge = game_icons ? game_icons->vac() : nullptr;
    cells[kVac].icon = badge ? image_pixmap(*badge, kVacPx, kVacPx, opacity, dpr)
                             : vac_pixmap(tint, opacity, dpr);
  }
  if (row.app_id && *row.app_id != 0 && game_icons) {
    if (auto icon = game_icons->get(*row.app_id)) {
      cells[kGame].icon = image_pixmap(*icon, kGamePx, kGamePx, opacity, dpr);
    }
  }
  if (row.flag && !row.flag->isNull()) cells[kCountry].icon = flag_pixmap(*row.flag, opacity, dpr);
  if (row.password) cells[kPassword].icon = lock_pixmap(tint, opacity, dpr);
  for (std::size_t column : {kNumber, kServer, kMap, kPlayers, kPing, kGroup, kMaster}) {
    if (column >= n) continue;
    const TextLook look = text_look(row, column, selected);
    auto& cell = cells[column];
    cell.text = qstr(look.text);
    cell.colour = look.color;
    cell.font_px = look.size;
    cell.weight = look.weight;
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
    case kMaster:
      if (with_master) break;
      return std::nullopt;
    default:
      return std::nullopt;
  }
  const TextLook look = text_look(row, column, false);
  return kit::table::CellText{qstr(look.text), look.size};
}

}  // namespace panels::server_table
