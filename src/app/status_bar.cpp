/*
 * Lays out the bottom row of the main window and fills it from one StatusInputs value.
 * set_inputs() pushes the texts built by the status_texts functions into the labels, hides the
 * optional ones that have no value, and refreshes the accessible description. The list status is
 * kept whole beside its label, because the label shows a version cut to its width that must be
 * made again after a resize. The buttons change nothing here: they dispatch named actions.
 */
#include "app/status_bar.h"

#include <QHBoxLayout>
#include <QPainter>

#include "keys/actions.h"
#include "kit/button/button.h"
#include "kit/plain_label.h"
#include "kit/style/palette.h"
#include "ui/action.h"

namespace app {

namespace palette = kit::style::palette;

namespace {

QLabel* make_label(QWidget* parent, const QColor& color, const char* id) {
  return kit::plain_label(id, color, 11, parent);
}

kit::button::Button* make_button(QWidget* parent, const QString& text, const char* id,
                                 std::string_view action) {
  auto* button = new kit::button::Button(id, parent);
  button->label(text).style(kit::button::ButtonStyle::Ghost).height(18);
  // The dispatch starts at the button itself, so the action is looked up from its place in the
  // widget tree.
  button->on_click([button, action] { ui::dispatch(button, action); });
  return button;
}

}  // namespace

StatusBar::StatusBar(QWidget* parent) : QWidget(parent) {
  kit::install_accessibility();
  setObjectName("status-bar");
  setFixedHeight(24);
  setAccessibleName("Status");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 0, 6, 0);
  row->setSpacing(12);
  counts_ = make_label(this, palette::kLabel, "status-counts");
  selection_ = make_label(this, palette::kText, "status-selection");
  items_ = make_label(this, palette::kPlaceholder, "status-items");
  notice_ = make_label(this, palette::kLabel, "status-notice");
  list_status_ = make_label(this, palette::kError, "status-list");
  // With an ignored width hint, a long error cannot widen the bar; the label gets the room left
  // over and the text is elided to fit.
  list_status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  about_ = make_button(this, QStringLiteral("v%1").arg(kVersion), "about-version",
                       keys::OpenAbout::name);
  about_->tooltip("About Tarvik and check for updates");
  hint_ = make_label(this, palette::kPlaceholder, "status-hint");
  hint_->setText("? for shortcuts");
  reset_ = make_button(this, "Reset layout", "reset-layout", keys::ResetLayout::name);
  row->addWidget(counts_);
  row->addWidget(selection_);
  row->addWidget(items_);
  row->addWidget(notice_);
  row->addStretch(0);
  row->addWidget(list_status_, 1);
  row->addWidget(about_);
  row->addWidget(hint_);
  row->addWidget(reset_);
  // Gives the labels their empty state at once: "0 Online, 0 Offline, 0/0 Players", with selection
  // and notice hidden.
  set_inputs({});
}

// The cast relies on the constructor having installed a QHBoxLayout. Adding the notice to the
// layout also makes it a child of this bar.
void StatusBar::set_update_notice(QWidget* notice) {
  auto* row = static_cast<QHBoxLayout*>(layout());
  row->insertWidget(row->indexOf(about_), notice);
}

void StatusBar::set_inputs(const StatusInputs& in) {
  counts_->setText(QString::fromStdString(counts_text(in)));
  const auto selection = selection_text(in);
  // Hidden, not just emptied: the layout would still put its spacing around an empty visible
  // label.
  selection_->setVisible(selection.has_value());
  selection_->setText(QString::fromStdString(selection.value_or("")));
  items_->setText(QString::fromStdString(items_text(in)));
  notice_->setVisible(in.notice.has_value());
  notice_->setText(QString::fromStdString(in.notice.value_or("")));
  list_status_text_ = QString::fromStdString(in.list_status.value_or(""));
  list_status_->setToolTip(list_status_text_);
  elide_status();
  setAccessibleDescription(QString::fromStdString(accessible_text(in)));
}

kit::A11y StatusBar::accessibility() const {
  kit::A11y a;
  a.role = QAccessible::StatusBar;
  a.name = accessibleName();
  a.description = accessibleDescription();
  return a;
}

// Cuts from the stored full text, not from the label's own, so a wider bar brings back words that
// a narrower one dropped.
void StatusBar::elide_status() {
  const QFontMetrics metrics(list_status_->font());
  list_status_->setText(
      metrics.elidedText(list_status_text_, Qt::ElideRight, std::max(0, list_status_->width())));
  list_status_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void StatusBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  elide_status();
}

void StatusBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette::kStatusBar);
  // Drawn after the background, which would otherwise cover this one-pixel top line.
  painter.fillRect(QRect(0, 0, width(), 1), palette::kStatusBorder);
}

}  // namespace app
