/*
 * Checks how key binding text becomes a keystroke, how a keystroke matches Qt key events, and how
 * a context predicate finds its depth in a path of elements. The tests are tables of cases run in
 * a loop, with the case text printed on failure. No application or window is created, since key
 * events are built directly and paths are plain string lists.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>

#include "ui/key_context.h"
#include "ui/keystroke.h"

namespace {

using ui::KeyPredicate;
using ui::Keystroke;

TEST(Keystroke, ParsesModifierWordsAndKeys) {
  struct Case {
    const char* text;
    Qt::KeyboardModifiers mods;
    int key;
  };
  // "cmd" and "secondary" both give ControlModifier while "ctrl" gives MetaModifier, the way Qt
  // names these keys on macOS. "enter" means the main Return key, and "?" is stored without Shift.
  const Case cases[] = {
      {"cmd-q", Qt::ControlModifier, Qt::Key_Q},
      {"secondary-shift-n", Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_N},
      {"ctrl-cmd-space", Qt::MetaModifier | Qt::ControlModifier, Qt::Key_Space},
      {"alt-1", Qt::AltModifier, Qt::Key_1},
      {"shift-f10", Qt::ShiftModifier, Qt::Key_F10},
      {"?", {}, Qt::Key_Question},
      {"cmd-`", Qt::ControlModifier, Qt::Key_QuoteLeft},
      {"cmd-,", Qt::ControlModifier, Qt::Key_Comma},
      {"enter", {}, Qt::Key_Return},
      {"pagedown", {}, Qt::Key_PageDown},
      {"escape", {}, Qt::Key_Escape},
      {"backspace", {}, Qt::Key_Backspace},
  };
  for (const auto& c : cases) {
    auto k = Keystroke::parse(c.text);
    // The assertion must stop the test here, because the lines below dereference the result.
    ASSERT_TRUE(k.ok()) << c.text;
    EXPECT_EQ(k->modifiers, c.mods) << c.text;
    EXPECT_EQ(k->key, c.key) << c.text;
  }
}

TEST(Keystroke, RefusesUnknownPartsWithTheirName) {
  // In order: empty text, an unknown modifier, a modifier with no key, a function key out of
  // range, and an unknown key after valid modifiers.
  for (const char* text : {"", "hyper-q", "cmd-", "f99", "cmd-shift-nope"}) {
    auto k = Keystroke::parse(text);
    ASSERT_FALSE(k.ok()) << text;
    EXPECT_EQ(k.error().kind(), qlm_core::Error::Kind::InvalidInput);
  }
  EXPECT_NE(Keystroke::parse("hyper-q").error().text().find("hyper"), std::string::npos);
}

TEST(Keystroke, MatchesLayoutVariants) {
  auto press = [](int key, Qt::KeyboardModifiers mods) {
    return QKeyEvent(QEvent::KeyPress, key, mods);
  };
  struct Case {
    const char* binding;
    int key;
    Qt::KeyboardModifiers mods;
    bool match;
  };
  // Modifiers must match exactly, with three allowances: a symbol such as "?" ignores the Shift
  // used to type it, the keypad flag is ignored, and keypad Enter counts as Return. Shift+Tab
  // reaches Qt as Backtab, so "shift-tab" has to match that key and "tab" must not.
  const Case cases[] = {
      {"?", Qt::Key_Question, Qt::ShiftModifier, true},  // typed with Shift
      {"?", Qt::Key_Question, Qt::NoModifier, true},
      {"?", Qt::Key_Question, Qt::ControlModifier, false},
      {"shift-tab", Qt::Key_Backtab, Qt::ShiftModifier, true},
      {"tab", Qt::Key_Backtab, Qt::ShiftModifier, false},
      {"enter", Qt::Key_Enter, Qt::KeypadModifier, true},
      {"up", Qt::Key_Up, Qt::KeypadModifier, true},
      {"up", Qt::Key_Up, Qt::ShiftModifier, false},
      {"shift-up", Qt::Key_Up, Qt::ShiftModifier, true},
      {"cmd-shift-n", Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier, true},
      {"cmd-n", Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier, false},
      {"ctrl-cmd-space", Qt::Key_Space, Qt::ControlModifier | Qt::MetaModifier, true},
  };
  for (const auto& c : cases) {
    auto event = press(c.key, c.mods);
    // The parse result is used without a check, so each binding in the table must be valid.
    EXPECT_EQ(Keystroke::parse(c.binding)->matches(event), c.match) << c.binding;
  }
}

TEST(KeyPredicate, DepthIsTheDeepestElementWhereAllTermsHold) {
  // The outermost element comes first and the index is the depth; the last element, at depth 2,
  // carries two names.
  const std::vector<QStringList> path = {
      {"Workspace"}, {"RulesPanel"}, {"VirtualTable", "RulesTable"}};
  struct Case {
    const char* predicate;
    int depth;
  };
  // A predicate made of negations alone holds everywhere if the name is absent, so "!Menu" gives
  // the deepest index, 2. A result of -1 means no match.
  const Case cases[] = {
      {"Workspace", 0},
      {"RulesPanel", 1},
      {"VirtualTable", 2},
      {"VirtualTable && RulesTable", 2},
      {"Workspace && RulesTable", -1},  // plain terms must meet on one element
      {"Workspace && !TextInput", 0},
      {"Workspace && !RulesTable", -1},  // a negation looks at the whole path
      {"!Menu", 2},
      {"Modal", -1},
  };
  for (const auto& c : cases) {
    auto p = KeyPredicate::parse(c.predicate);
    ASSERT_TRUE(p.ok()) << c.predicate;
    EXPECT_EQ(p->depth(path), c.depth) << c.predicate;
  }
}

TEST(KeyPredicate, RefusesMalformedText) {
  // Terms join with "&&" alone: "||" and two names side by side are refused, as are missing
  // operands.
  for (const char* text : {"", "A &&", "&& B", "A || B", "!", "A B"}) {
    EXPECT_FALSE(KeyPredicate::parse(text).ok()) << text;
  }
}

}  // namespace
