#include "panels/server_table/cells.h"

namespace panels::server_table {

namespace {

QColor rgba32(std::uint32_t value) {
  return QColor((value >> 24) & 0xFF, (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

const QColor kMainText(0xfa, 0xfa, 0xfa);
const QColor kGrey(0xa1, 0xa1, 0xa1);
const QColor kLight(0xd4, 0xd4, 0xd4);
const QColor kDim(0x92, 0x92, 0x92);
const QColor kFull(0x5c, 0xdc, 0x78);

}  // namespace

QColor secondary_color(bool selected) { return selected ? kLight : kGrey; }
QColor dim_color(bool selected) { return selected ? kGrey : kDim; }

QColor status_color(const model::list::Row& row, bool selected) {
  if (row.offline) return QColor(0xff, 0x64, 0x67, selected ? 0xff : 0xe0);
  if (row.has_info) return QColor(0x78, 0xbf, 0xf9, row.answered || selected ? 0xff : 0xc0);
  return dim_color(selected);
}

TextLook text_look(const model::list::Row& row, std::size_t column, bool selected) {
  switch (column) {
    case 0:
      return {row.index_cell(), secondary_color(selected)};
    case 5:
      return {row.name_cell(), row.answered || selected ? kMainText : kGrey, 12.5f};
    case 6:
      return {row.map_cell(), status_color(row, selected)};
    case 7: {
      if (!row.answered) return {row.players_cell(), dim_color(selected)};
      if (row.room == 0) return {row.players_cell(), kFull, 12, 600};
      if (row.room == 1) return {row.players_cell(), kGrey};
      return {row.players_cell(), kMainText};
    }
    case 8:
      return {row.ping_cell(), row.answered ? rgba32(row.ping_color) : dim_color(selected)};
    case 9:
      return {row.group_cell(), secondary_color(selected)};
    case 10:
      return {row.master_cell(), secondary_color(selected)};
    default:
      return {{}, secondary_color(selected)};
  }
}

}  // namespace panels::server_table
