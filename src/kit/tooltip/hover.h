#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace kit::tooltip {

class Tooltip;

// Builds a new tooltip view each time the pointer has rested on the element long enough.
using Builder = std::function<Tooltip*()>;

// Gives `element` a hover tooltip built by `builder`, replacing an earlier one; an empty
// builder removes it. The tooltip shows in the window's overlay layer, ignores the
// pointer, and goes when the pointer leaves or presses the element.
void set_tooltip_builder(QWidget* element, Builder builder);

// A builder of a tooltip with one text and no second text.
Builder text_tooltip_builder(QString text);

// Gives any element a hover tooltip of one text.
void with_text_tooltip(QWidget* element, QString text);

// For an element that cuts its text with an ellipsis: `whole` gives the whole text while it
// is cut and nothing while it shows whole, so the tooltip comes only when something is hidden.
void whole_text_tooltip(QWidget* element, std::function<std::optional<QString>()> whole);

// The tooltip currently shown for `element`, or null (for tests and for hiding it).
Tooltip* shown_tooltip(const QWidget* element);

}  // namespace kit::tooltip
