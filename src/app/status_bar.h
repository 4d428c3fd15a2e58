#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "app/status_texts.h"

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
  QPushButton* about_;
  QLabel* hint_;
  QPushButton* reset_;
};

}  // namespace app
