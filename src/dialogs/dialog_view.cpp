/*
 * Routes the frame's close request and direct calls through one guarded close_dialog(), whose flag
 * is set before publishing, so a re-entrant call does nothing.
 */
#include "dialogs/dialog_view.h"

namespace dialogs {

DialogView::DialogView(const QString& id, QString title, float width, QWidget* layer)
    : kit::modal::Modal(id, std::move(title), layer) {
  setAttribute(Qt::WA_DeleteOnClose);
  this->width(width);
  on_close([this] { close_dialog(); });
}

void DialogView::close_dialog() {
  if (closed_) return;
  closed_ = true;
  events_.publish(DialogEvent{});
  close();
}

}  // namespace dialogs
