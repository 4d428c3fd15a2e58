#pragma once

#include <QLabel>
#include <QWidget>

#include "app/status_texts.h"
#include "kit/accessible.h"

namespace kit::button {
class Button;
}

namespace app {

// The 24 px row at the bottom of the main window: counts, selection, status items, the
// browser notice, the list status, the version button, the shortcuts hint and "Reset layout".
class StatusBar : public QWidget, public kit::AccessibleSource {
  Q_OBJECT
 public:
  explicit StatusBar(QWidget* parent = nullptr);
  // The status role, named "Status", with the counts, selection and notice as description.
  kit::A11y accessibility() const override;

  void set_inputs(const StatusInputs& inputs);
  // Places the update notice just before the version button.
  void set_update_notice(QWidget* notice);

  QLabel* counts() const { return counts_; }
  QLabel* selection() const { return selection_; }
  QLabel* items() const { return items_; }
  QLabel* notice() const { return notice_; }
  QLabel* list_status() const { return list_status_; }
  kit::button::Button* about() const { return about_; }
  kit::button::Button* reset() const { return reset_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void elide_status();

  QLabel* counts_;
  QLabel* selection_;
  QLabel* items_;
  QLabel* notice_;
  QLabel* list_status_;
  QString list_status_text_;
  kit::button::Button* about_;
  QLabel* hint_;
  kit::button::Button* reset_;
};

}  // namespace app
