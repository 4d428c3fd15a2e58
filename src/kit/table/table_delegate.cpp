/*
 * Builds the default empty state, titled by the delegate's empty_title(), passing `parent` along.
 */
#include "kit/table/table_delegate.h"

#include "kit/empty_state/empty_state.h"

namespace kit::table {

QWidget* TableDelegate::empty_state(QWidget* parent) {
  return new empty_state::EmptyState(QStringLiteral("table-empty"), empty_title(), parent);
}

}  // namespace kit::table
