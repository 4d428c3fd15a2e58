#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QWidget;

namespace kit {

// A line of plain text in the sans face at `pixel_size` px and one colour, named `id` for
// tests and assistive technology.
QLabel* plain_label(const QString& id, const QColor& colour, int pixel_size,
                    QWidget* parent = nullptr);

}  // namespace kit
