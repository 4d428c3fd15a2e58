#pragma once

#include <QString>

class QWidget;

namespace kit::text_input {

class TextInput;

// Registers what text fields tell assistive technology: an editable text role (a password
// field when masked), the label as name, the placeholder as description, and the text as
// value and through the text interfaces, all left out when masked. Idempotent.
void install_accessibility();

// Tells assistive technology what changed in `view`'s field since `text` and `caret` (the
// last told state, updated here): the text, then the caret. Nothing for a masked field.
void announce_changes(QWidget* view, const TextInput& input, QString& text, int& caret);

}  // namespace kit::text_input
