/*
 * Sends key presses to a small nest of widgets, an editor inside a table inside a window, and
 * checks which widget's handler the dispatcher calls. SetUp fills the shared keymap, gives the
 * widgets their contexts and puts a handler for each action on all three, which writes
 * "widget:action" to got. The tests then remove handlers, change contexts or claim a key, to see
 * where the key goes next. What the dispatcher leaves alone shows up in Field::typed.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTest>
#include <QWidget>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "ui/action.h"
#include "ui/dispatcher.h"
#include "ui/keymap.h"

namespace {

// A widget that records what reached its own key handler.
class Field : public QWidget {
 public:
  using QWidget::QWidget;
  std::string typed;

 protected:
  // Does not pass the event on to QWidget, so it stays accepted and Qt does not offer the key to
  // the parent as well.
  void keyPressEvent(QKeyEvent* e) override { typed += e->text().toStdString(); }
};

// A control that takes Enter for itself (a button), claiming it as Qt asks before a shortcut.
class Claiming : public Field {
 public:
  using Field::Field;

 protected:
  // Accepting ShortcutOverride tells Qt that the widget wants the key as ordinary input.
  // Key_Return alone is claimed; the keypad's Key_Enter is a different key.
  bool event(QEvent* e) override {
    if (e->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(e)->key() == Qt::Key_Return) {
      e->accept();
      return true;
    }
    return Field::event(e);
  }
};

// The names SetUp registers. "t::Unknown" and "t::Nope" are absent, so tests can use them as
// actions that do not exist.
const char* const kActions[] = {
    "t::Quit",     "t::Refresh", "t::ToggleHelp", "t::SelectPrev",   "t::HistoryPrev",
    "t::Submit",   "t::Newline", "t::CloseModal", "t::ClearReadout", "t::FocusNext",
    "t::Complete", "t::CopyRow", "t::Copy",       "t::Activate",
};

class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    test_app();
    for (const char* name : kActions) ui::register_action(name);
    ui::Dispatcher::install();
    // Key, action and context. Several keys are bound more than once on purpose, and the order
    // counts: "enter" for TextArea comes after "enter" for TextInput, which decides when both
    // match the same widget.
    const char* rows[][3] = {
        {"cmd-q", "t::Quit", ""},
        {"f5", "t::Refresh", "Workspace"},
        {"?", "t::ToggleHelp", "Workspace && !TextInput && !Menu && !Modal"},
        {"tab", "t::FocusNext", "Workspace"},
        {"up", "t::SelectPrev", "VirtualTable"},
        {"enter", "t::Activate", "VirtualTable"},
        {"cmd-c", "t::CopyRow", "VirtualTable"},
        {"escape", "t::CloseModal", "Modal"},
        {"up", "t::HistoryPrev", "TextInput && console"},
        {"tab", "t::Complete", "TextInput && console"},
        {"cmd-c", "t::Copy", "TextInput"},
        {"enter", "t::Submit", "TextInput"},
        {"enter", "t::Newline", "TextArea"},
        {"escape", "t::ClearReadout", "Chart"},
    };
    std::vector<ui::Binding> bindings;
    for (auto& r : rows) {
      auto b = ui::Binding::parse(r[0], r[1], r[2]);
      ASSERT_TRUE(b.ok()) << r[0];
      bindings.push_back(std::move(b).value());
    }
    ui::Keymap::instance().set(std::move(bindings));

    ui::set_key_context(&window, "Workspace");
    ui::set_key_context(table, "VirtualTable ServerList");
    ui::set_key_context(field, "TextInput console");
    // Three widgets with 14 actions each make 42 handlers, so by default the nearest widget takes
    // whatever the key is bound to.
    for (QWidget* w : {static_cast<QWidget*>(&window), table, static_cast<QWidget*>(field)}) {
      for (const char* name : kActions) {
        ui::on_action(w, name, [this, w, name] {
          // The object name is read when the handler runs, so it does not matter that the names
          // are set further down.
          got.push_back(w->objectName().toStdString() + ":" + name);
          return true;
        });
      }
    }
    window.setObjectName("window");
    table->setObjectName("table");
    field->setObjectName("field");
  }
  // The keymap and global actions are shared by the whole process, and a global handler may refer
  // to a local variable of a finished test.
  void TearDown() override {
    ui::remove_global_action("t::Quit");
    ui::Keymap::instance().set({});
  }

  QWidget window;
  // Children of window, which deletes them. window has to be declared first because these
  // initialisers use it.
  QWidget* table = new QWidget(&window);
  Field* field = new Field(table);  // an inline editor inside the table
  std::vector<std::string> got;
};

TEST_F(Dispatch, NearestContextBeatsOuterOne) {
  QTest::keyClick(field, Qt::Key_Up);  // the field's history, not the table's row
  QTest::keyClick(table, Qt::Key_Up);
  QTest::keyClick(field, Qt::Key_Tab);  // completion, not the window's next field
  EXPECT_EQ(got, (std::vector<std::string>{"field:t::HistoryPrev", "table:t::SelectPrev",
                                           "field:t::Complete"}));
}

TEST_F(Dispatch, LaterBindingWinsAtTheSameElement) {
  // Enter now matches both Submit and Newline on one widget, and the later row wins. Without
  // TextArea only Submit is left.
  ui::set_key_context(field, "TextInput TextArea");
  QTest::keyClick(field, Qt::Key_Return);
  ui::set_key_context(field, "TextInput");
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(got, (std::vector<std::string>{"field:t::Newline", "field:t::Submit"}));
}

TEST_F(Dispatch, AKeyTheFocusedWidgetClaimsPassesTheEnclosingBindings) {
  auto* button = new Claiming(table);
  button->setObjectName("button");
  // push_back() returns nothing, so the comma expression supplies the true that marks the key as
  // handled.
  ui::on_action(button, "t::Submit", [this] { return got.push_back("button:t::Submit"), true; });
  QTest::keyClick(button, Qt::Key_Return);  // the button's, not the table's row activation
  QTest::keyClick(table, Qt::Key_Return);
  ui::set_key_context(button, "TextInput");
  QTest::keyClick(button, Qt::Key_Return);  // a binding of its own context still applies
  EXPECT_EQ(got, (std::vector<std::string>{"table:t::Activate", "button:t::Submit"}));
  // One "\r" from three presses: the first was typed into the button, the second went to the table
  // and the third became Submit.
  EXPECT_EQ(button->typed, "\r");
}

TEST_F(Dispatch, ActionGoesToTheNearestWidgetThatHandlesIt) {
  // Without this the field's own handler would take CopyRow, and the table would not be seen to
  // act.
  ui::remove_action(field, "t::CopyRow");
  ui::remove_action(table, "t::Refresh");
  QTest::keyClick(table, Qt::Key_F5);  // bound at the window, handled there
  for (QWidget* w : {static_cast<QWidget*>(&window), table, static_cast<QWidget*>(field)}) {
    ui::remove_action(w, "t::Copy");
  }
  // The field's Copy binding is tried first, but no widget handles it, so the key falls through to
  // the table's CopyRow. ControlModifier is the Command key in Qt on macOS.
  QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);  // Copy unhandled: next candidate
  EXPECT_EQ(got, (std::vector<std::string>{"window:t::Refresh", "table:t::CopyRow"}));
}

TEST_F(Dispatch, DecliningHandlerLetsTheNextCandidateRun) {
  auto* chart = new QWidget(&window);
  ui::set_key_context(&window, "Workspace Modal");
  ui::set_key_context(chart, "Chart");
  // If it stayed, the window's own handler could take the action when the chart declines it, and
  // CloseModal would not get its turn.
  ui::remove_action(&window, "t::ClearReadout");
  bool readout = true;
  ui::on_action(chart, "t::ClearReadout", [&] {
    if (!readout) return false;
    readout = false;
    got.push_back("chart:t::ClearReadout");
    return true;
  });
  // The first Escape clears the readout. On the second the handler returns false, so the window's
  // Modal binding runs.
  QTest::keyClick(chart, Qt::Key_Escape);
  QTest::keyClick(chart, Qt::Key_Escape);
  EXPECT_EQ(got, (std::vector<std::string>{"chart:t::ClearReadout", "window:t::CloseModal"}));
}

TEST_F(Dispatch, UnboundOrExcludedKeysReachTheWidget) {
  QTest::keyClick(field, Qt::Key_Question, Qt::ShiftModifier);  // !TextInput: types "?"
  QTest::keyClick(field, Qt::Key_X);
  EXPECT_EQ(field->typed, "?x");
  // The binding matches at the window, yet the table, being nearer to the focus, handles the
  // action. The field's text must stay as it was.
  QTest::keyClick(table, Qt::Key_Question, Qt::ShiftModifier);
  EXPECT_EQ(got, std::vector<std::string>{"table:t::ToggleHelp"});
  EXPECT_EQ(field->typed, "?x");
}

// The global handler gets its turn once no widget on the way handles Quit, hence the removals.
TEST_F(Dispatch, BindingWithoutContextReachesGlobalHandler) {
  for (auto* w : {static_cast<QWidget*>(&window), table, static_cast<QWidget*>(field)}) {
    ui::remove_action(w, "t::Quit");
  }
  int quits = 0;
  ui::on_global_action("t::Quit", [&] { return ++quits, true; });
  QTest::keyClick(field, Qt::Key_Q, Qt::ControlModifier);
  QWidget lone;  // no context at all
  QTest::keyClick(&lone, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(quits, 2);
  // A key that ran an action must not be typed as well.
  EXPECT_EQ(field->typed, "");
}

TEST_F(Dispatch, ProgrammaticDispatchWalksTheChain) {
  ui::remove_action(field, "t::Refresh");
  ui::remove_action(table, "t::Refresh");
  EXPECT_TRUE(ui::dispatch(field, "t::Refresh"));
  // An unknown name returns false and leaves nothing in got.
  EXPECT_FALSE(ui::dispatch(field, "t::Unknown"));
  EXPECT_EQ(got, std::vector<std::string>{"window:t::Refresh"});
}

TEST_F(Dispatch, HandlersDieWithTheirWidget) {
  // Deleting the field also takes it out of the table's children, so window will not delete it
  // again. Its handlers must be gone too, and the table must go on working.
  delete field;
  field = nullptr;
  QTest::keyClick(table, Qt::Key_Up);
  EXPECT_EQ(got, std::vector<std::string>{"table:t::SelectPrev"});
  EXPECT_FALSE(ui::Action::from_name("t::Nope").has_value());
  EXPECT_EQ(ui::Action::from_name("t::Quit")->name(), "t::Quit");
}

}  // namespace
