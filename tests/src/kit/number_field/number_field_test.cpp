/*
 * Types into a number field as a user would and checks how Up and Down turn the text into a new
 * value, which events come out, and how the box is laid out. The fixture's make() builds a field
 * and its view inside `host` and focuses the input; key presses then go to that input. Events
 * gather in `events` until drain() takes them, so a test drains first to drop those from earlier
 * steps.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <cstdint>

#include "keys/bindings.h"
#include "kit/number_field/number_field.h"
#include "kit/number_field/number_field_view.h"
#include "support/test_app.h"

namespace {

using kit::number_field::NumberField;
using kit::number_field::NumberFieldView;
using Event = kit::text_input::TextInputEvent;

class Number : public ::testing::Test {
 protected:
  // The key bindings are installed before any field exists or any key is sent.
  void SetUp() override { keys::install_bindings(); }

  void make(std::uint32_t value, std::uint32_t min, std::uint32_t max, std::uint32_t step = 1,
            std::string suffix = {}) {
    field = new NumberField("Timeout", value, min, max);
    field->with_step(step).with_suffix(suffix);
    view = new NumberFieldView(field, &host);
    field->events().subscribe(&host, [this](Event e) { events.push_back(e); });
    host.resize(300, 40);
    host.show();
    QApplication::setActiveWindow(&host);
    view->input_view()->setFocus();
    // A failed ASSERT here returns from make() only; the calling test goes on.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
  }

  // Replaces the text by typing it, as a user would.
  void type(const char* text) {
    // Selecting all and deleting comes first, so that typing "" leaves the field empty instead of
    // unchanged.
    QTest::keyClick(input(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(input(), Qt::Key_Backspace);
    QTest::keyClicks(input(), text);
  }

  std::vector<Event> drain() {
    // The second pass delivers events that were posted while the first one ran.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    auto out = std::move(events);
    // A moved-from vector has no guaranteed content, so it is cleared explicitly.
    events.clear();
    return out;
  }

  QWidget* input() { return view->input_view(); }

  QWidget host;
  NumberField* field = nullptr;
  NumberFieldView* view = nullptr;
  std::vector<Event> events;
};

struct StepCase {
  const char* typed;
  std::uint32_t min, max, step;
  Qt::Key key;
  Qt::KeyboardModifiers mods;
  const char* expected;
};

TEST_F(Number, StepsFromTheDigitsOfTheTextWithinTheLimits) {
  const auto up = Qt::Key_Up, down = Qt::Key_Down;
  const auto none = Qt::NoModifier, shift = Qt::ShiftModifier;
  // Non-digits are dropped, so "1.5" reads as 15 and steps to 16. Text with no digits, or a number
  // too large for 32 bits, gives min. The step comes before the clamp: 100 with max 60 goes down
  // to 99 and then to 60, not 59. Shift multiplies the step by ten, and 4294967290 + 100 stops at
  // the maximum instead of wrapping round.
  const StepCase cases[] = {
      {"", 5, 100, 1, up, none, "5"},
      {"abc", 5, 100, 1, down, none, "5"},
      {"1,500", 0, 9999, 1, up, none, "1501"},
      {"1 500", 0, 9999, 1, up, none, "1501"},
      {"1.5", 0, 100, 1, up, none, "16"},
      {"-5", 0, 100, 1, down, none, "4"},
      {"007", 0, 100, 1, down, none, "6"},
      {"100", 0, 60, 1, down, none, "60"},
      {"3", 5, 100, 1, down, none, "5"},
      {"99999999999", 7, 100, 1, up, none, "7"},
      {"4294967290", 0, 4294967295u, 10, up, shift, "4294967295"},
      {"20", 0, 100000, 100, up, shift, "1020"},
      {"50", 0, 100, 1, down, shift, "40"},
      {"60", 0, 60, 1, up, none, "60"},
  };
  make(0, 0, 100);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // The view is a child of `host`, which lasts for the whole test, so the old one is removed
    // before make() adds the next.
    delete view;
    make(0, c.min, c.max, c.step);
    type(c.typed);
    QTest::keyClick(input(), c.key, c.mods);
    EXPECT_EQ(field->text(), c.expected);
  }
}

TEST_F(Number, EveryStepRewritesAndReemitsTheInputsEvents) {
  make(60, 0, 60);
  drain();
  QTest::keyClick(input(), Qt::Key_Home);
  // 60 is already the maximum, so the value stays. The text is still rewritten, which moves the
  // caret from the start to the end and emits one Changed.
  QTest::keyClick(input(), Qt::Key_Up);
  EXPECT_EQ(field->text(), "60");
  EXPECT_EQ(field->input()->caret(), 2u);
  EXPECT_EQ(drain(), std::vector<Event>{Event::Changed});
  QTest::keyClick(input(), Qt::Key_Return);
  EXPECT_EQ(drain(), std::vector<Event>{Event::Submit});
  // Empty text: the first step gives min, the next min + step.
  type("");
  drain();
  QTest::keyClick(input(), Qt::Key_Up);
  QTest::keyClick(input(), Qt::Key_Up);
  EXPECT_EQ(field->text(), "1");
  field->set_value(42);
  EXPECT_EQ(field->text(), "42");
}

TEST_F(Number, BoxKeepsItsWidthAndTheSuffixFollows) {
  make(250, 0, 1000, 1, "ms");
  EXPECT_EQ(view->input_view()->width(), 84);
  EXPECT_EQ(view->input_view()->objectName(), QStringLiteral("input-Timeout"));
  const QRectF suffix = view->suffix_rect();
  // The suffix starts 6 px to the right of the 84 px box.
  EXPECT_DOUBLE_EQ(suffix.left(), 84 + 6);
  EXPECT_GT(suffix.width(), 0);
  type("123456789012345678901234567890");
  EXPECT_EQ(view->input_view()->width(), 84);
  delete view;
  make(1, 0, 10);
  EXPECT_TRUE(view->suffix_rect().isEmpty());
  // Without a suffix the hint is the box alone, with no gap added.
  EXPECT_EQ(view->sizeHint().width(), 84);
}

}  // namespace
