#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

#include "panels/console/line_list.h"
#include "panels/console/widgets.h"
#include "panels/list_empty/no_server.h"
#include "state/rcon/server_ref.h"

class QStackedWidget;
class QVBoxLayout;

namespace kit::button {
class Button;
}
namespace kit::checkbox {
class Checkbox;
}
namespace kit::empty_state {
class EmptyState;
}
namespace kit::text_input {
class TextInput;
class TextInputView;
}  // namespace kit::text_input
namespace state::browser {
class Browser;
}
namespace state::rcon {
class RconState;
}

namespace panels::line_tab {

// What tells one line tab from another in its frame.
struct Names {
  const char* object;      // the panel's object name ("panel-console")
  const char* accessible;  // its accessible name ("RCON")
  const char* list;        // the LineList's id ("console-list")
  const char* no_server;   // the no-server state's id ("rcon-empty")
  const char* what;        // what the tab would show of a server ("its RCON console")
};

// The frame of the RCON, Log and Chat tabs: it follows the server list's selection, shows the
// no-server state in place of its content, and lays out a column of header bars, a body that
// is the LineList or one of the tab's empty states, and an input row. A tab fills the frame in
// its build(), in the order its parts appear, and draws itself in render().
class LineTab : public QWidget, public console::LineSource {
  Q_OBJECT
 public:
  ~LineTab() override;

  const std::optional<state::rcon::ServerRef>& server() const { return server_; }
  console::LineList* list() const { return list_; }
  // The shown server has a connected RCON session.
  bool rcon_connected() const;

 protected:
  LineTab(state::browser::Browser* browser, const Names& names, QWidget* parent);

  // Brings every child in line with the state.
  virtual void render() = 0;
  // A new server was taken from the selection; runs before the list rereads its lines.
  virtual void server_changed() {}
  // The browser or the RCON state changed.
  virtual void browser_changed() { render(); }
  virtual void rcon_changed() { render(); }

  // Takes the selected server when it is another one than the shown; says whether it did.
  bool follow_selection();
  // Watches the browser and the RCON state.
  void observe_states();

  // The panel's column; bars above the content go in it before open_content().
  QVBoxLayout* open_root();
  // The column of header bars, body and input row that the no-server state replaces.
  void open_content(QVBoxLayout* root, int stretch);
  // A bar of the content column, added to it where it is made.
  console::Bar* add_bar(console::Bar::Border border, const char* id = nullptr);
  // The body: the LineList on the first page, then the tab's empty states.
  void open_body();
  void add_pages(std::initializer_list<QWidget*> pages);
  void close_body();
  // The input row at the bottom, with the field's Up and Down (which bubble to it) stepping
  // through the history.
  console::Bar* add_input_row(const char* id, std::function<void(bool older)> history);

  // Syncs the no-server state and the content's visibility; true while the content shows a
  // server.
  bool render_frame();
  void show_page(QWidget* page);

  bool eventFilter(QObject* watched, QEvent* event) override;

  QPointer<state::browser::Browser> browser_;
  std::shared_ptr<state::rcon::RconState> rcon_;
  std::optional<state::rcon::ServerRef> server_;
  QWidget* content_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QStackedWidget* body_ = nullptr;
  console::LineList* list_ = nullptr;

 private:
  // The body's least height: a few lines, or the whole empty state it shows.
  void fit_body();

  const char* list_id_;
  list_empty::NoServerSlot no_server_;
};

}  // namespace panels::line_tab
