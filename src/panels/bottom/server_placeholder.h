#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <utility>

#include "panels/list_empty/no_server.h"
#include "persist/layout/layout.h"

namespace state::browser {
class Browser;
}

namespace panels::bottom {

// Holds a server panel's place until the panel itself exists: the panel's no-server state
// while no server can be shown, else a muted caption.
class ServerPlaceholder : public QWidget {
  Q_OBJECT
 public:
  ServerPlaceholder(const QString& id, const QString& empty_id, const QString& what,
                    const QString& caption, state::browser::Browser* browser,
                    QWidget* parent = nullptr);

  void render();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString empty_id_;
  QString what_;
  QPointer<state::browser::Browser> browser_;
  QWidget* caption_;
  QPointer<QWidget> state_;
  // The case and source the state was made for: it is remade only when they change.
  std::optional<std::pair<list_empty::NoServer, persist::layout::SourceTab>> made_for_;
};

}  // namespace panels::bottom
