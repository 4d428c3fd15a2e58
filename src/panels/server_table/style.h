#pragma once

#include <QColor>

#include "kit/style/font.h"
#include "kit/style/palette.h"
#include "model/list/row.h"

namespace panels::server_table {

// Text colours of the server table's cells.
struct CellColors {
  QColor main;        // server names of answered rows
  QColor grey;        // secondary cells, names not answered
  QColor light;       // secondary cells of selected rows
  QColor dim;         // rows that have not answered
  QColor full;        // player count of a full server
  QColor offline;     // map cell of an offline row
  int offline_alpha;  // … when not selected
  QColor has_info;    // map cell of a row with an answer
  int stale_alpha;    // … when that answer is not the latest
  QColor ping_good;
  QColor ping_fair;
  QColor ping_bad;
  QColor ping_none;

  QColor ping(model::list::PingBand band) const {
    switch (band) {
      case model::list::PingBand::Good:
        return ping_good;
      case model::list::PingBand::Fair:
        return ping_fair;
      case model::list::PingBand::Bad:
        return ping_bad;
      case model::list::PingBand::None:
        break;
    }
    return ping_none;
  }
};

inline const CellColors kCellColors{
    .main = kit::style::palette::kText,
    .grey = kit::style::palette::kSecondary,
    .light = kit::style::palette::kLabel,
    .dim = kit::style::palette::kPlaceholder,
    .full = kit::style::palette::kGood,
    .offline = kit::style::palette::kError,
    .offline_alpha = 0xE0,
    .has_info = kit::style::palette::kLink,
    .stale_alpha = 0xC0,
    .ping_good = kit::style::palette::kGood,
    .ping_fair = kit::style::palette::kWarning,
    .ping_bad = kit::style::palette::kError,
    .ping_none = kit::style::palette::kPlaceholder,
};

// Fonts of the server table's text cells.
struct CellFonts {
  kit::style::Font text;  // every text cell without one of its own
  kit::style::Font name;  // the server name
  kit::style::Font full;  // the player count of a full server
};

inline const CellFonts kCellFonts{
    .text = kit::style::sans(12),
    .name = kit::style::sans(12.5f),
    .full = kit::style::sans(12, QFont::DemiBold),
};

}  // namespace panels::server_table
