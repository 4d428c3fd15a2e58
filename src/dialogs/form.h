#pragma once

#include <QColor>
#include <QString>
#include <cstdint>
#include <string>

class QFont;
class QWidget;

namespace dialogs {

// A dialog asks to be closed (after a successful save, on cancel or close); the main
// window closes the dialog it shows when this arrives.
struct DialogEvent {};

// A form row: a 70 px label cell and the field, which takes the rest of the row and may
// shrink to nothing before the row overflows.
QWidget* field(const QString& label, QWidget* field_element);

// A grey status text with its own element id; takes the row's free width, even when empty.
QWidget* status_line(const QString& id, const QString& text);

// A status text in `color` with its own element id, wrapped: the status role, read out when
// its text changes.
QWidget* status_block(const QString& id, const QColor& color);

// A grey explanatory paragraph, wrapped.
QWidget* hint(const QString& text);

// A text in `color` and `font` (12 px Geist when none is given): one clipped line, or
// wrapped paragraphs.
QWidget* text_block(const QString& text, const QColor& color, bool wrap,
                    const QFont* font = nullptr);

// The row of buttons at the foot of a dialog.
QWidget* footer(QWidget* buttons);
// A footer whose status line takes the width that the buttons added after it leave.
QWidget* status_footer(QWidget* status);

// A count with a comma before every group of three digits: 1234567 gives "1,234,567".
std::string thousands(std::uint64_t count);

// Changes the text of a status line made by status_line (no-op for other widgets).
void set_status_text(QWidget* status, const QString& text);
// The same with the colour the text is drawn in.
void set_status_text(QWidget* status, const QString& text, const QColor& color);
// What a text made here shows, and in which colour (empty and invalid for other widgets).
QString shown_text(const QWidget* text);
QColor shown_color(const QWidget* text);

}  // namespace dialogs
