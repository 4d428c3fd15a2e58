#pragma once

#include <QAccessible>
#include <QString>

namespace kit {

// What a kit widget publishes to assistive technology.
struct A11y {
  QAccessible::Role role = QAccessible::Client;
  QString name;
  QString value;
  QString description;
  QString shortcut;
  bool checkable = false;
  bool checked = false;
  bool expandable = false;
  bool expanded = false;
  bool selectable = false;
  bool selected = false;
  bool disabled = false;
  // Position in its set, 1-based; 0 when it is not part of one.
  int position = 0;
  int set_size = 0;
};

// Implemented by kit widgets; the accessibility factory asks it for roles and states.
class AccessibleSource {
 public:
  virtual ~AccessibleSource() = default;
  virtual A11y accessibility() const = 0;
};

// Installs the kit's accessibility factory once; widgets call it when they are created.
void install_accessibility();

}  // namespace kit
