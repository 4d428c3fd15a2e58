/*
 * Pins down the default key bindings, from the action names and the shortcut table to what a key
 * press does. The table tests compare the built-in lists with expected counts, order and label
 * texts. The keymap tests install the bindings into the shared ui::Keymap and ask which action
 * comes first for a key on a given context path. The last tests press keys on real widgets, where
 * the path comes from the widget tree and handlers run. Adding or removing an action or binding
 * means updating the counts here.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTest>
#include <QWidget>
#include <set>
#include <string>

#include "app_fixture.h"
#include "keys/actions.h"
#include "keys/bindings.h"
#include "keys/label.h"
#include "keys/shortcuts.h"
#include "ui/dispatcher.h"

namespace {

using keys::LabelStyle;

TEST(Actions, AllNinetyEightAreRegisteredOnceByNamespace) {
  // The set folds duplicates, while the counts per namespace below take every entry. Both come to
  // 98, so no name is listed twice.
  std::set<std::string_view> unique(keys::ACTIONS.begin(), keys::ACTIONS.end());
  EXPECT_EQ(unique.size(), 98u);
  for (auto name : keys::ACTIONS) {
    ASSERT_TRUE(ui::Action::from_name(name).has_value()) << name;
  }
  std::map<std::string, int> per_namespace;
  // The namespace is the part before the first "::", so qlm::Quit counts under qlm.
  for (auto name : keys::ACTIONS) ++per_namespace[std::string(name.substr(0, name.find("::")))];
  const std::map<std::string, int> expected = {
      {"qlm", 24},  {"table", 16},  {"text_input", 16}, {"text_area", 6}, {"menu", 8},
      {"modal", 3}, {"number", 4},  {"lines", 3},       {"console", 3},   {"details", 2},
      {"chart", 1}, {"dialogs", 7}, {"update", 5}};
  EXPECT_EQ(per_namespace, expected);
  EXPECT_EQ(ui::Action::of<keys::Quit>().name(), "qlm::Quit");
  EXPECT_EQ(ui::Action::of<keys::SelectNext>().name(), "table::SelectNext");
  EXPECT_EQ(ui::Action::of<keys::Newline>(), *ui::Action::from_name("text_area::Newline"));
}

TEST(Bindings, NinetyTwoRowsInStepWithTheShortcutTable) {
  auto all = keys::bindings();
  ASSERT_EQ(all.size(), 92u);
  ASSERT_EQ(keys::SHORTCUTS.size(), 92u);
  std::set<std::pair<std::string, std::string>> seen;
  std::set<std::string_view> bound;
  // Row i of the shortcut table must describe binding i, so reordering one list alone fails here
  // even though the sizes agree.
  for (std::size_t i = 0; i < all.size(); ++i) {
    // The table stores keystrokes with the "secondary" placeholder, which is replaced before
    // parsing.
    auto key = ui::Keystroke::parse(keys::platform_keystroke(keys::SHORTCUTS[i].keystroke));
    ASSERT_TRUE(key.ok());
    EXPECT_EQ(*key, all[i].keystroke) << i;
    const std::string predicate = all[i].predicate ? all[i].predicate->text() : "";
    // A key may be bound again under another predicate, but a repeated pair of key and predicate
    // fails, since insert then reports false.
    EXPECT_TRUE(seen.insert({std::string(keys::SHORTCUTS[i].keystroke), predicate}).second) << i;
    bound.insert(all[i].action.name());
  }
  // 98 - 15 leaves 83 bound actions for 92 rows, so some actions have more than one key.
  EXPECT_EQ(keys::ACTIONS.size() - bound.size(), 15u);  // reached by menus, buttons or not at all
  EXPECT_FALSE(bound.count("qlm::ConnectServer"));
  EXPECT_FALSE(bound.count("qlm::OpenPlayers"));
  EXPECT_EQ(all[0].action.name(), "qlm::Quit");
  EXPECT_FALSE(all[0].predicate.has_value());

  // Collected in order of first appearance, which the comparison below depends on; a set would
  // sort the names.
  std::vector<std::string_view> sections;
  for (const auto& row : keys::SHORTCUTS) {
    if (std::find(sections.begin(), sections.end(), row.section) == sections.end()) {
      sections.push_back(row.section);
    }
  }
  const std::vector<std::string_view> expected = {
      "Global",      "Server list", "Players", "Rules", "RCON", "Chat", "Output (RCON, Chat, Log)",
      "Text fields", "Menus",       "Dialogs"};
  EXPECT_EQ(sections, expected);
  EXPECT_EQ(keys::MOUSE_SHORTCUTS.size(), 5u);
}

TEST(Bindings, PlatformKeystrokeReplacesEverySecondary) {
  EXPECT_EQ(keys::platform_keystroke("secondary-shift-n"), "cmd-shift-n");
  // The placeholder is replaced wherever it stands, here after a literal ctrl that stays as it is.
  EXPECT_EQ(keys::platform_keystroke("ctrl-secondary-space"), "ctrl-cmd-space");
  EXPECT_EQ(keys::platform_keystroke("f5"), "f5");
}

TEST(Label, GlyphAndWordForms) {
  struct Case {
    const char* keystroke;
    const char* glyphs;
    const char* words;
  };
  // Glyph labels are joined without a separator, word labels with "+". In words, secondary reads
  // Ctrl and a literal ctrl reads Meta, so ctrl-secondary-space becomes Meta+Ctrl+Space. That
  // matches Qt on macOS, where ControlModifier is the Command key and MetaModifier the Control
  // key.
  const Case cases[] = {
      {"secondary-q", "⌘Q", "Ctrl+Q"},
      {"secondary-shift-n", "⌘⇧N", "Ctrl+Shift+N"},
      {"secondary-alt-1", "⌘⌥1", "Ctrl+Alt+1"},
      {"shift-f10", "⇧F10", "Shift+F10"},
      {"shift-pageup", "⇧PgUp", "Shift+PgUp"},
      {"shift-pagedown", "⇧PgDn", "Shift+PgDn"},
      {"secondary-enter", "⌘Enter", "Ctrl+Enter"},
      {"secondary-click", "⌘click", "Ctrl+click"},
      {"secondary-shift-click", "⌘⇧click", "Ctrl+Shift+click"},
      {"right-click", "right-click", "right-click"},
      {"secondary-right", "⌘→", "Ctrl+Right"},
      {"ctrl-secondary-space", "⌃⌘Space", "Meta+Ctrl+Space"},
      {"backspace", "⌫", "Backspace"},
      {"escape", "Esc", "Esc"},
      {"delete", "Del", "Del"},
      {"up", "↑", "Up"},
      {"secondary-`", "⌘`", "Ctrl+`"},
      {"secondary-,", "⌘,", "Ctrl+,"},
      {"?", "?", "?"},
      {"f5", "F5", "F5"},
      {"shift-tab", "⇧Tab", "Shift+Tab"},
      {"", "", ""},
      {"--", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keys::label(c.keystroke, LabelStyle::Glyphs), c.glyphs) << c.keystroke;
    EXPECT_EQ(keys::label(c.keystroke, LabelStyle::Words), c.words) << c.keystroke;
  }
#ifdef __APPLE__
  EXPECT_EQ(keys::platform_label_style(), LabelStyle::Glyphs);
#else
  EXPECT_EQ(keys::platform_label_style(), LabelStyle::Words);
#endif
  EXPECT_EQ(keys::label("secondary-q"), keys::label("secondary-q", keys::platform_label_style()));
}

TEST(ShortcutLabel, FirstKeyboardRowWithTheDescription) {
  // The lookup compares descriptions exactly, case included, and returns the formatted label of
  // the row's keystroke.
  EXPECT_EQ(keys::shortcut_label("Refresh all servers"), keys::label("secondary-r"));
  EXPECT_EQ(keys::shortcut_label("Start of the line"), keys::label("home"));
  EXPECT_EQ(keys::shortcut_label("Copy the rule (name \"value\")"), keys::label("secondary-c"));
  EXPECT_EQ(keys::shortcut_label("Submit (multi-line fields)"), keys::label("secondary-enter"));
  EXPECT_EQ(keys::shortcut_label("Select one server"), std::nullopt);  // mouse rows: never
  EXPECT_EQ(keys::shortcut_label("refresh all servers"), std::nullopt);
}

// Which action the default keymap picks first for a key on a context path (root first).
std::string first_action(std::vector<QStringList> path, int key,
                         Qt::KeyboardModifiers mods = Qt::NoModifier) {
  // The event is built by hand and resolved directly, so neither a widget nor focus is involved.
  QKeyEvent event(QEvent::KeyPress, key, mods);
  auto found = ui::Keymap::instance().resolve(event, path);
  return found.empty() ? "" : std::string(found.front().name());
}

TEST(DefaultKeymap, ResolvesByContextDepthThenTableOrder) {
  keys::install_bindings();
  const QStringList ws{"Workspace"};
  // Each QStringList holds the names of one element of the path, so a table can match bindings for
  // VirtualTable in general and for ServerList in particular.
  const QStringList servers{"VirtualTable", "ServerList"};
  const QStringList players{"VirtualTable", "PlayersTable"};
  const QStringList filter{"TextInput", "filter"};
  const QStringList console{"TextInput", "console"};
  const QStringList area{"TextInput", "TextArea"};
  const QStringList number{"TextInput", "number"};
  const auto ctrl = Qt::ControlModifier;
  struct Case {
    std::vector<QStringList> path;
    int key;
    Qt::KeyboardModifiers mods;
    const char* action;
  };
  // Paths run from the root to the focused element, and a match on a deeper element goes first.
  // Escape on Workspace, Modal, Chart gives chart::ClearReadout; without Chart it gives
  // modal::CloseModal. Likewise Ctrl+F inside RulesPanel gives details::FocusRulesFilter, but on
  // the server list it falls back to qlm::FocusFilter. The empty path still finds qlm::Quit, whose
  // binding has no predicate.
  const Case cases[] = {
      {{ws, filter}, Qt::Key_Escape, {}, "qlm::ClearFilter"},
      {{ws, servers}, Qt::Key_Escape, {}, "table::CollapseSelection"},
      {{ws, {"Menu"}}, Qt::Key_Escape, {}, "menu::MenuCancel"},
      {{ws, {"Modal"}}, Qt::Key_Escape, {}, "modal::CloseModal"},
      {{ws, {"Modal"}, {"Chart"}}, Qt::Key_Escape, {}, "chart::ClearReadout"},
      {{ws, players}, Qt::Key_Escape, {}, ""},
      {{ws, servers}, Qt::Key_C, ctrl, "qlm::CopyAddress"},
      {{ws, players}, Qt::Key_C, ctrl, "details::CopyRow"},
      {{ws, {"LineList"}}, Qt::Key_C, ctrl, "lines::CopyLines"},
      {{ws, filter}, Qt::Key_C, ctrl, "text_input::Copy"},
      {{ws, servers}, Qt::Key_A, ctrl, "table::SelectAllRows"},
      {{ws, players}, Qt::Key_A, ctrl, ""},
      {{ws, servers}, Qt::Key_Delete, {}, "qlm::RemoveServer"},
      {{ws, filter}, Qt::Key_Backspace, {}, "text_input::Backspace"},
      {{ws, servers}, Qt::Key_Up, {}, "table::SelectPrev"},
      {{ws, console}, Qt::Key_Up, {}, "console::HistoryPrev"},
      {{ws, {"TextInput", "chat"}}, Qt::Key_Down, {}, "console::HistoryNext"},
      {{ws, number}, Qt::Key_Up, Qt::ShiftModifier, "number::StepUpMore"},
      {{ws, area}, Qt::Key_Down, {}, "text_area::LineDown"},
      {{ws, area}, Qt::Key_Return, {}, "text_area::Newline"},
      {{ws, area}, Qt::Key_Return, ctrl, "text_area::SubmitArea"},
      {{ws, filter}, Qt::Key_Return, {}, "text_input::Submit"},
      {{ws, {"RulesPanel"}, {"VirtualTable", "RulesTable"}},
       Qt::Key_F,
       ctrl,
       "details::FocusRulesFilter"},
      {{ws, servers}, Qt::Key_F, ctrl, "qlm::FocusFilter"},
      {{ws, console}, Qt::Key_Tab, {}, "console::Complete"},
      {{ws, filter}, Qt::Key_Tab, {}, "modal::FocusNextField"},
      {{ws, filter}, Qt::Key_Backtab, Qt::ShiftModifier, "modal::FocusPrevField"},
      {{ws, servers}, Qt::Key_Question, Qt::ShiftModifier, "qlm::ToggleHelp"},
      {{ws, filter}, Qt::Key_Question, Qt::ShiftModifier, ""},
      {{ws, {"Modal"}}, Qt::Key_Question, {}, ""},
      {{ws, filter}, Qt::Key_Slash, ctrl, "qlm::ToggleHelp"},
      {{ws, {"Menu"}}, Qt::Key_End, {}, "menu::MenuLast"},
      {{ws, {"LineList"}}, Qt::Key_End, {}, "lines::JumpToEnd"},
      {{ws, filter}, Qt::Key_Left, ctrl, "text_input::Home"},
      {{ws, filter}, Qt::Key_Q, ctrl, "qlm::Quit"},
      {{}, Qt::Key_Q, ctrl, "qlm::Quit"},
      {{ws}, Qt::Key_F5, {}, "qlm::Refresh"},
      {{ws}, Qt::Key_1, ctrl | Qt::AltModifier, "qlm::SourceFavorites"},
      {{ws, filter}, Qt::Key_Space, ctrl | Qt::MetaModifier, "text_input::ShowCharacterPalette"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(first_action(c.path, c.key, c.mods), c.action)
        << "key " << std::hex << c.key << " on " << c.path.size() << "-deep path";
  }
}

// Real key presses through the dispatcher on a widget tree with the default keymap.
class DefaultDispatch : public ::testing::Test {
 protected:
  // Puts a recording handler for each action on all three widgets, so got shows both which action
  // was picked and which widget ran it.
  void SetUp() override {
    keys::install_bindings();
    ui::set_key_context(&window, "Workspace");
    ui::set_key_context(table, "VirtualTable ServerList");
    ui::set_key_context(field, "TextInput console");
    for (QWidget* w : {static_cast<QWidget*>(&window), table, field}) {
      for (auto name : keys::ACTIONS) {
        // The object name is read when the handler runs, which lets the names be set after this
        // loop. Returning true marks the key as handled, so the parents' handlers for the same
        // action do not run as well.
        ui::on_action(w, name, [this, w, name] {
          got.push_back(w->objectName().toStdString() + " " + std::string(name));
          return true;
        });
      }
    }
    window.setObjectName("workspace");
    table->setObjectName("table");
    field->setObjectName("field");
  }
  QWidget window;
  // Both children belong to window through Qt's parent chain and are deleted with it.
  QWidget* table = new QWidget(&window);
  QWidget* field = new QWidget(table);  // a field drawn inside the table
  std::vector<std::string> got;
};

TEST_F(DefaultDispatch, FieldKeysBeatTheTableAndTextAreaEnterIsNewline) {
  // Up is bound for the table as well as for the console field. The field is deeper in the path,
  // so console::HistoryPrev wins over table::SelectPrev.
  QTest::keyClick(field, Qt::Key_Up);
  QTest::keyClick(field, Qt::Key_Down);
  QTest::keyClick(table, Qt::Key_Down);
  // A context changed on a live widget applies from the next key press.
  ui::set_key_context(field, "TextInput TextArea");
  QTest::keyClick(field, Qt::Key_Return);
  // The keypad's Enter is a different Qt key from Return, yet must reach the same binding.
  QTest::keyClick(field, Qt::Key_Enter, Qt::KeypadModifier);
  QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
  QTest::keyClick(table, Qt::Key_Return);
  EXPECT_EQ(got,
            (std::vector<std::string>{"field console::HistoryPrev", "field console::HistoryNext",
                                      "table table::SelectNext", "field text_area::Newline",
                                      "field text_area::Newline", "field text_area::SubmitArea",
                                      "table table::Activate"}));
}

TEST_F(DefaultDispatch, QuitGoesToTheGlobalHandlerFromAnywhere) {
  // SetUp gave each widget a Quit handler, which would take the key first; removing them lets the
  // press reach the global one.
  for (QWidget* w : {static_cast<QWidget*>(&window), table, field}) {
    ui::remove_action(w, keys::Quit::name);
  }
  int quits = 0;
  ui::on_global_action(keys::Quit::name, [&] { return ++quits, true; });
  QTest::keyClick(field, Qt::Key_Q, Qt::ControlModifier);
  QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
  // The handler holds a reference to the local quits, so it must be gone before the test returns.
  ui::remove_global_action(keys::Quit::name);
  EXPECT_EQ(quits, 2);
  EXPECT_TRUE(got.empty());
}

}  // namespace
