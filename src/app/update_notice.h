#pragma once

#include <QHBoxLayout>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace state::update {
class UpdateState;
}

namespace app {

// The status bar's compact view of the self-update: an available release with its update
// button, the download with its cancel button, the checking and installing texts, a ready
// update with its restart buttons, the restart confirmation and a failed update. Rebuilt
// from the update state whenever it notifies; hidden when there is nothing to show.
class UpdateNotice : public QWidget {
  Q_OBJECT
 public:
  // `restart_closes` names what a restart would close now (the Workspace's list).
  UpdateNotice(std::function<std::vector<std::string>()> restart_closes, QWidget* parent = nullptr);

  // Rebuilds the row from the update state.
  void rebuild();
  // What a restart would close may have changed (a dialog or an RCON session opened or
  // closed): rebuilds the row when the restart button names something else now.
  void restart_closes_changed();

 private:
  QWidget* text(const QString& id, const QString& value, const QColor& color, int max_width = 0);
  QWidget* button(const QString& id, const QString& label, bool primary,
                  std::function<void()> click, const QString& tooltip = {});
  QWidget* hide_button(state::update::UpdateState& update);
  void dispatch(std::string_view action);

  std::function<std::vector<std::string>()> restart_closes_;
  // What the shown restart button says it closes; empty without that button.
  std::optional<std::vector<std::string>> shown_closes_;
  QHBoxLayout* row_;
};

}  // namespace app
