#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace panels {

// A panel that a later part of the program fills: an area in its place, with the element id
// the real panel will carry and a muted caption.
class PlaceholderPanel : public QWidget {
  Q_OBJECT
 public:
  PlaceholderPanel(const QString& id, const QString& caption, QColor background,
                   QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString caption_;
  QColor background_;
};

}  // namespace panels
