#pragma once

#include <QColor>

#include "kit/style/palette.h"
#include "model/list/row.h"

namespace panels::server_table {

// Text colours of the server table's cells.
struct CellColors {
  QColor main = kit::style::palette::kText;           // server names of answered rows
  QColor grey = kit::style::palette::kSecondary;      // secondary cells, names not answered
  QColor light = kit::style::palette::kLabel;         // secondary cells of selected rows
  QColor dim = kit::style::palette::kPlaceholder;     // rows that have not answered
  QColor full = kit::style::palette::kGood;           // player count of a full server
  QColor offline = kit::style::palette::kError;       // map cell of an offline row
  int offline_alpha = 0xE0;                           // … when not selected
  QColor has_info = kit::style::palette::kLink;       // map cell of a row with an answer
  int stale_alpha = 0xC0;                             // … when that answer is not the latest
  QColor ping_good = kit::style::palette::kGood;
  QColor ping_fair = kit::style::palette::kWarning;
  QColor ping_bad = kit::style::palette::kError;
  QColor ping_none = kit::style::palette::kPlaceholder;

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

inline const CellColors kCellColors{};

}  // namespace panels::server_table
