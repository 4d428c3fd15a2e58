#pragma once

#include <QLabel>
#include <QWidget>

#include "app/status_texts.h"

namespace kit::button {
class Button;
}

namespace app {

// The 24 px row at the bottom of the main window: counts, selection, status items, the
// browser notice, the list status, the version button, the shortcuts hint and "Reset layout".
class StatusBar : public QWidget {
  Q_OBJECT
 public:
  explicit StatusBar(QWidget* parent = nullptr);

  void set_inputs(const StatusInputs& inputs);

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
