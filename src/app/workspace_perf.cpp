/*
 * Lets a measuring run drive the workspace from a control file and logs where keyboard focus goes.
 * start_perf reads the environment switches and, if the probe is on, starts a timer that calls
 * run_perf_commands; that reads new commands into perf_queue_, and run_queued_perf_commands
 * carries them out in order. Header clicks and filter keys are sent as Qt events, with a pause
 * before the next queued command while perf_input_gap_ is set. The focus log is separate: an
 * application-wide event filter sees a key press and, a little later, prints which part of the
 * window has focus.
 */
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/workspace.h"
#include "kit/table/table.h"
#include "kit/table/table_header.h"
#include "kit/text_input/text_input_view.h"
#include "panels/server_table/server_table.h"
#include "panels/title_bar/title_bar.h"
#include "perf/control.h"
#include "perf/probe.h"
#include "state/browser/browser.h"
#include "ui/action.h"

namespace app {

namespace {

// Only the exact text "1" counts; an unset variable, "true" or "01" gives false.
bool env_is_one(const char* name) {
  const char* value = std::getenv(name);
  return value && std::string_view(value) == "1";
}

// The spin marker: a 6 px square whose colour the frame hook changes every frame.
QWidget* make_spin_marker(QWidget* parent) {
  auto* marker = new QWidget(parent);
  marker->setObjectName("spin-marker");
  // Without this the marker would take mouse events meant for the widgets beneath it.
  marker->setAttribute(Qt::WA_TransparentForMouseEvents);
  marker->setGeometry(300, 200, 6, 6);
  return marker;
}

std::string key_name(const QKeyEvent& key) {
  switch (key.key()) {
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as Key_Backtab; eventFilter adds the "shift-" prefix, so it is logged
    // as "shift-tab".
    case Qt::Key_Backtab:
      return "tab";
    case Qt::Key_Escape:
      return "escape";
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return "enter";
    case Qt::Key_Space:
      return "space";
    case Qt::Key_Backspace:
      return "backspace";
    case Qt::Key_Delete:
      return "delete";
    case Qt::Key_Up:
      return "up";
    case Qt::Key_Down:
      return "down";
    case Qt::Key_Left:
      return "left";
    case Qt::Key_Right:
      return "right";
    default:
      break;
  }
  const QString text = QKeySequence(key.key()).toString().toLower();
  return text.toStdString();
}

}  // namespace

void Workspace::start_perf() {
  if (env_is_one("QLM_PERF_SPIN")) {
    spin_frames_ = 0;
    spin_marker_ = make_spin_marker(this);
    spin_marker_->show();
  }
  focus_log_ = env_is_one("QLM_FOCUS_LOG");
  if (focus_log_) qApp->installEventFilter(this);
  // The spin marker and focus log above work without a probe; only the command timer needs one.
  if (!probe_ || !probe_->on()) return;
  last_tick_ = std::chrono::steady_clock::now();
  perf_timer_.setInterval(50);
  connect(&perf_timer_, &QTimer::timeout, this, &Workspace::run_perf_commands);
  perf_timer_.start();
}

void Workspace::run_perf_commands() {
  if (!probe_ || !probe_->on()) return;
  const auto now = std::chrono::steady_clock::now();
  // The command timer fires every 50 ms but the probe is flushed at most once a second. Counting
  // restarts from the actual flush time, so a late flush delays the next one.
  if (now - last_tick_ >= std::chrono::seconds(1)) {
    last_tick_ = now;
    probe_->flush_tick();
  }
  for (auto& command : perf::read_commands(probe_->control_file(), probe_->control_offset())) {
    perf_queue_.push_back(std::move(command));
  }
  // During an input gap new commands only join the queue; the pending single shot resumes it, so
  // order and pause are kept.
  if (!perf_input_gap_) run_queued_perf_commands();
}

void Workspace::run_queued_perf_commands() {
  // Two frames at 240 Hz.
  constexpr auto kInputGap = std::chrono::milliseconds(8);
  perf_input_gap_ = false;
  while (!perf_queue_.empty()) {
    // The command leaves the queue before it runs, so the emptiness test at the end of the loop
    // looks only at the commands after it.
    const perf::Command command = std::move(perf_queue_.front());
    perf_queue_.pop_front();
    // The favourites are the browser's first list, whatever is shown.
    auto& favorites = browser_->list(persist::layout::SourceTab::Favorites);
    // One command can carry several fields; they take effect in this order, so a new demo refresh
    // setting is in place before the refresh it comes with.
    if (command.demo_refresh) favorites.set_demo_refresh(*command.demo_refresh);
    if (command.refresh_now) favorites.refresh();
    if (command.mark) probe_->mark(*command.mark);
    if (command.end) probe_->end();
    if (command.select) select_address(*command.select);
    if (command.header_click) click_header(*command.header_click);
    if (command.filter_key) type_filter_key(*command.filter_key);
    if (command.action) {
      // The action starts at the focused widget if it lies inside this workspace, otherwise at the
      // workspace itself.
      QWidget* from = QApplication::focusWidget();
      ui::dispatch(from && isAncestorOf(from) ? from : this, *command.action);
    }
    if ((command.header_click || command.filter_key) && !perf_queue_.empty()) {
      perf_input_gap_ = true;
      QTimer::singleShot(kInputGap, this, [this] { run_queued_perf_commands(); });
      return;
    }
  }
}

void Workspace::select_address(const std::string& address) {
  browser_->select_address(address);
}

void Workspace::click_header(const std::string& name) {
  auto* table = table_->table();
  auto* header = table->header();
  const auto columns = table_->columns();
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (columns[c].name != name) continue;
    // The cell rectangle is in table coordinates while the event needs header coordinates; mapFrom
    // requires the header to be a descendant of the table.
    const QPointF at = header->mapFrom(table, table->header_cell_rect(c).center());
    const QPointF global = header->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(header, &press);
    // The buttons argument is the state after the event, hence NoButton on release although the
    // left button caused it.
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(header, &release);
    return;
  }
}

void Workspace::type_filter_key(const std::string& key) {
  QWidget* field = title_bar_->filter_view();
  if (!field) return;
  if (!field->hasFocus()) field->setFocus(Qt::OtherFocusReason);
  int code = Qt::Key_Backspace;
  QString text;
  if (key != "Backspace") {
    text = QString::fromStdString(key);
    if (text.isEmpty()) return;
    // Qt's letter key codes equal the upper-case characters, so "a" gives the code of 'A' while
    // the event text stays "a".
    code = text.at(0).toUpper().unicode();
  }
  QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
  QApplication::sendEvent(field, &press);
  QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
  QApplication::sendEvent(field, &release);
}

std::string Workspace::describe_focus() const {
  QWidget* focused = QApplication::focusWidget();
  if (!focused) return "none";
  // Focus on a hidden widget or outside this workspace is reported as none, before the named parts
  // are tested.
  if (!focused->isVisible() || (focused != this && !isAncestorOf(focused))) {
    return "none (focused element not drawn)";
  }
  const bool open = dialogs_->is_open();
  if (open && dialogs_->contains_widget(focused)) return "[dialog open] dialog";
  std::string what = "main window (other)";
  if (table_->focus_handle().widget() == focused || table_ == focused)
    what = "table";
  else if (focused == this)
    what = "workspace root";
  else if (const QWidget* filter = title_bar_->filter_view();
           filter && (focused == filter || filter->isAncestorOf(focused))) {
    what = "filter";
  }
  // Reaching this point with a dialog open means the focus is in the main window instead of the
  // dialog, which the OUTSIDE label makes visible.
  return open ? "[dialog open] OUTSIDE: " + what : what;
}

void Workspace::log_focus_later(std::string reason) {
  // The timer has no context object, so the workspace may be destroyed during the 150 ms; the
  // QPointer then reads null and nothing is logged.
  QPointer<Workspace> self(this);
  QTimer::singleShot(150, [self, reason = std::move(reason)] {
    if (!self) return;
    std::fprintf(stderr, "[focus] %s -> %s\n", reason.c_str(), self->describe_focus().c_str());
  });
}

bool Workspace::eventFilter(QObject* watched, QEvent* event) {
  // An application-wide filter can see one key press several times, as Qt passes it to the window
  // and up the parents. Testing for the focused widget picks out the delivery that matters.
  if (focus_log_ && event->type() == QEvent::KeyPress && watched == QApplication::focusWidget()) {
    const auto& key = static_cast<const QKeyEvent&>(*event);
    std::string prefix;
    const auto mods = key.modifiers();
    // On macOS Qt reports Command as ControlModifier and Control as MetaModifier, which is why the
    // names look swapped.
    if (mods & Qt::ControlModifier) prefix += "cmd-";
    if (mods & Qt::MetaModifier) prefix += "ctrl-";
    if (mods & Qt::AltModifier) prefix += "alt-";
    if (mods & Qt::ShiftModifier) prefix += "shift-";
    log_focus_later("key " + prefix + key_name(key));
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace app
