#pragma once

namespace kit::text_input {

// Registers what text fields tell assistive technology: an editable text role (a password
// field when masked), the label as name, the placeholder as description and the text as
// value, left out when masked. Idempotent.
void install_accessibility();

}  // namespace kit::text_input
