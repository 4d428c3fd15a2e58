#pragma once

#include <QWidget>

namespace app {

// The root view of the main window until the full workspace exists: an empty dark view
// named "workspace" carrying the "Workspace" key context.
class Placeholder : public QWidget {
  Q_OBJECT
 public:
  explicit Placeholder(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace app
