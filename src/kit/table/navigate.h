#pragma once

#include "kit/table/table_delegate.h"

namespace kit::table {

// One keyboard move from the selected row (row 0 when there is none), selecting or extending
// to the target and asking the list to bring it into view. Returns false, having done
// nothing, when the table has no rows.
bool navigate(TableDelegate& delegate, Move move, bool extend);

}  // namespace kit::table
