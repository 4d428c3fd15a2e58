/*
 * Connects Qt's input-method protocol to a PlatformInput. Events flow in through
 * apply_input_method_event(), which turns commit, pre-edit, replacement and selection data into
 * edits on the target in a fixed order. Queries flow out through answer_input_method_query(),
 * which computes just what the asked query needs. The notice functions tell the input method to
 * query again after a change, and the palette functions share one process-wide counter.
 */
#include "kit/text_input/platform_input.h"
#include "ui/qtext.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QWidget>
#include <atomic>

namespace kit::text_input {

namespace {

// Atomic, so counting and reading need no lock.
std::atomic<int> g_palette_requests{0};

}  // namespace

void apply_input_method_event(const QInputMethodEvent& event, PlatformInput& target) {
  const std::string commit = to_utf8(event.commitString());
  const std::string preedit = to_utf8(event.preeditString());
  // Composition and selection are read before any edit, since the replacement offsets refer to the
  // text as it stood when the event arrived.
  const auto marked = target.marked_text_range();
  bool reversed = false;
  const Utf16Range selection = target.selected_text_range(&reversed);

  // Qt counts the replacement from the caret; the composition is part of our text, so from
  // its start while composing.
  std::optional<Utf16Range> replacement;
  if (event.replacementLength() > 0 || event.replacementStart() != 0) {
    // With the caret at 10, a replacement start of -3 and length of 3 give 7..10. While composing
    // 4..6 the base is 4, so -2 and 2 give 2..4. Results below 0 are cut to 0.
    const long long base = static_cast<long long>(
        marked ? marked->start : (reversed ? selection.start : selection.end));
    const long long start = std::max(0LL, base + event.replacementStart());
    const long long end = std::max(start, start + event.replacementLength());
    replacement = Utf16Range{static_cast<std::size_t>(start), static_cast<std::size_t>(end)};
  }

  std::optional<Utf16Range> new_selection;
  std::optional<Utf16Range> absolute_selection;
  for (const auto& a : event.attributes()) {
    if (a.type == QInputMethodEvent::Cursor) {
      const auto at = static_cast<std::size_t>(std::max(0, a.start));
      // Counts from the start of the pre-edit text, unlike the Selection attribute, which counts
      // in the whole text.
      new_selection = Utf16Range{at, at};
    } else if (a.type == QInputMethodEvent::Selection) {
      // The length may be negative when selecting backwards: start 8 and length -3 give 5..8.
      const int from = std::max(0, std::min(a.start, a.start + a.length));
      const int to = std::max(0, std::max(a.start, a.start + a.length));
      absolute_selection = Utf16Range{static_cast<std::size_t>(from), static_cast<std::size_t>(to)};
    }
  }

  // A replacement with an empty commit still enters here and deletes its range.
  if (!commit.empty() || replacement) {
    Utf16Range unused;
    if (marked && !replacement && preedit.empty() &&
        target.text_for_range(*marked, &unused) == commit) {
      target.unmark_text();
    } else {
      target.replace_text_in_range(replacement, commit);
    }
  }
  // Comes after the commit, so one event can finish a piece of text and start the next composition
  // behind it.
  if (!preedit.empty()) {
    target.replace_and_mark_text_in_range(std::nullopt, preedit, new_selection);
  } else if (commit.empty() && !replacement && target.marked_text_range()) {
    target.replace_and_mark_text_in_range(std::nullopt, "", std::nullopt);
  }
  // Applied last, because its offsets count in the text after the edits above.
  if (absolute_selection) target.set_selected_range(*absolute_selection);
}

// For "hello" with 1..4 selected and reversed, the cursor is 1, the anchor 4, the text before the
// cursor "h", the text after it "ello" and the current selection "ell".
QVariant answer_input_method_query(Qt::InputMethodQuery query, const QVariant& argument,
                                   const PlatformInput& target) {
  // Worked out only for the queries that need them: the text may be long.
  bool reversed = false;
  Utf16Range selection;
  auto caret = [&] {
    selection = target.selected_text_range(&reversed);
    return reversed ? selection.start : selection.end;
  };
  auto anchor = [&] {
    selection = target.selected_text_range(&reversed);
    return reversed ? selection.end : selection.start;
  };
  auto length = [&] { return target.text_length(); };
  Utf16Range unused;
  auto text = [&](std::size_t from, std::size_t to) {
    return ui::qtext(target.text_for_range({from, to}, &unused));
  };
  // The empty range at..at asks for the caret's place rather than a character's box; without
  // bounds the answer is an empty rectangle.
  auto rect = [&](std::size_t at) { return target.bounds_for_range({at, at}).value_or(QRectF()); };
  switch (query) {
    case Qt::ImEnabled:
      return true;
    case Qt::ImHints: {
      Qt::InputMethodHints hints = Qt::ImhNone;
      if (target.hides_text()) {
        hints |= Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoAutoUppercase |
                 Qt::ImhNoPredictiveText;
      }
      if (target.multi_line()) hints |= Qt::ImhMultiLine;
      return static_cast<int>(hints);
    }
    case Qt::ImCursorPosition:
      // A point argument changes the question from where the caret is to which index lies under
      // the point; -1 means none.
      if (argument.isValid() && argument.canConvert<QPointF>()) {
        const auto index = target.character_index_for_point(argument.toPointF());
        return index ? QVariant(static_cast<int>(*index)) : QVariant(-1);
      }
      return static_cast<int>(caret());
    case Qt::ImAbsolutePosition:
      return static_cast<int>(caret());
    case Qt::ImAnchorPosition:
      return static_cast<int>(anchor());
    case Qt::ImSurroundingText:
      return text(0, length());
    case Qt::ImCurrentSelection:
      selection = target.selected_text_range(&reversed);
      return text(selection.start, selection.end);
    case Qt::ImTextBeforeCursor:
      return text(0, caret());
    case Qt::ImTextAfterCursor:
      return text(caret(), length());
    case Qt::ImCursorRectangle:
      return rect(caret());
    case Qt::ImAnchorRectangle:
      return rect(anchor());
    default:
      return {};
  }
}

// Leaves the surrounding text out of the update, as moving the selection doesn't change it.
void notice_selection_changed(const QWidget* view) {
  if (view && view->hasFocus()) {
    QGuiApplication::inputMethod()->update(Qt::ImCursorPosition | Qt::ImAnchorPosition |
                                           Qt::ImCurrentSelection | Qt::ImCursorRectangle |
                                           Qt::ImAnchorRectangle);
  }
}

// An edit can shift text, caret and rectangles alike, so everything is queried again.
void notice_text_changed(const QWidget* view) {
  if (view && view->hasFocus()) QGuiApplication::inputMethod()->update(Qt::ImQueryAll);
}

void show_character_palette(const QWidget*) {
  ++g_palette_requests;
}

int character_palette_requests() {
  return g_palette_requests.load();
}

}  // namespace kit::text_input
