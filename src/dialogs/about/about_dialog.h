#pragma once

#include <QPointer>
#include <QString>

#include "dialogs/form.h"
#include "kit/modal/modal.h"
#include "ui/events.h"

class QLabel;
class QVBoxLayout;

namespace kit::button {
class Button;
}
namespace kit::flow_row {
class FlowRow;
}
namespace state::update {
class UpdateState;
}
namespace services::update {
struct Release;
}

namespace dialogs::about {

// The about dialog: version and install kind, what the program does and its credits, the
// whole self-update state with its buttons, and the notices of the parts it uses. Keeps no
// update state of its own; redraws whenever the update state notifies.
class AboutDialog : public kit::modal::Modal {
  Q_OBJECT
 public:
  AboutDialog(QString app_version, QWidget* layer);

  ui::Events<DialogEvent>& events() { return events_; }
  // Rebuilds the update section and the step's buttons from the update state.
  void render();

 private:
  void close_dialog();
  QLabel* line(const QString& id, const QString& text, const QColor& colour);
  kit::button::Button* step_button(const QString& id, const QString& label, int look,
                                   std::function<void()> click);
  // The release's package ("about-download" with the label given) or its page
  // ("about-page"); none when the release has no address.
  kit::button::Button* link_button(const services::update::Release& release,
                                   const QString& package_label);
  // Opens the address in the browser; one that cannot be opened is named in the dialog.
  void open(const std::string& url);

  QString app_version_;
  QPointer<state::update::UpdateState> update_;
  QLabel* version_line_ = nullptr;
  QWidget* section_ = nullptr;
  QVBoxLayout* section_rows_ = nullptr;
  kit::flow_row::FlowRow* button_row_ = nullptr;
  kit::button::Button* check_ = nullptr;
  kit::button::Button* licences_ = nullptr;
  kit::button::Button* close_ = nullptr;
  std::vector<QWidget*> step_buttons_;
  ui::Events<DialogEvent> events_;
  QString link_error_;
  bool closed_ = false;
};

AboutDialog* open_about(QWidget* layer, QString app_version);

}  // namespace dialogs::about
