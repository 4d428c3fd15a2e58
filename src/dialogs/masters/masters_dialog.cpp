/*
 * Shows a masters picker above a footer with a status line and a Close button. Whenever the picker
 * renders, the dialog collects its focus order again and puts Close last. Both the modal's own
 * close and the button end in one method that reports the closing once.
 */
#include "dialogs/masters/masters_dialog.h"

#include <QHBoxLayout>

#include "kit/button/button.h"
#include "panels/masters_picker/masters_picker.h"

namespace dialogs::masters {

namespace {

constexpr float kWidth = 820;

}  // namespace

MastersDialog::MastersDialog(state::browser::Browser* browser, QWidget* layer)
    : kit::modal::Modal(QStringLiteral("masters-dialog"), QStringLiteral("Master servers"), layer) {
  // Closing the widget is how the dialog layer learns that the dialog is done.
  setAttribute(Qt::WA_DeleteOnClose);
  width(kWidth);
  on_close([this] { close_dialog(); });
  picker_ = new panels::masters_picker::MastersPicker(true, browser);
  auto* row = footer(status_line(
      QStringLiteral("masters-saved"),
      QStringLiteral("Saved to masters.json. Enabled masters show in the Masters tab.")));
  // The status line takes the spare width, which pushes Close to the far end.
  static_cast<QHBoxLayout*>(row->layout())->setStretch(0, 1);
  close_ = new kit::button::Button(QStringLiteral("masters-close"), row);
  close_->label(QStringLiteral("Close")).track_focus().on_click([this] { close_dialog(); });
  row->layout()->addWidget(close_);
  children({picker_, row});
  connect(picker_, &panels::masters_picker::MastersPicker::rendered, this,
          [this] { refresh_fields(); });
  refresh_fields();
}

void MastersDialog::refresh_fields() {
  auto order = picker_->focus_order();
  order.emplace_back(close_);
  fields(std::move(order));
}

void MastersDialog::close_dialog() {
  if (closed_) return;
  // Set before publishing, so a subscriber that closes the dialog again returns at once.
  // Publishing precedes close(), which leads to deletion.
  closed_ = true;
  events_.publish(DialogEvent{});
  close();
}

QWidget* open_masters(QWidget* layer, state::browser::Browser* browser) {
  auto* dialog = new MastersDialog(browser, layer);
  dialog->show();
  // Focus is given after show(); an empty order leaves it alone.
  if (auto order = dialog->picker()->focus_order(); !order.empty()) order.front().focus();
  return dialog;
}

}  // namespace dialogs::masters
