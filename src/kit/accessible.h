#pragma once

#include <QAccessible>
#include <QString>

class QObject;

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
  // Focused though the keyboard focus sits on an owner (a menu's highlighted row).
  bool focused = false;
  // The value is also published as read-only text: screen readers on Linux read a combo
  // box's shown choice through its text, not through a value string.
  bool value_as_text = false;
  // Position in its set, 1-based; 0 when it is not part of one.
  int position = 0;
  int set_size = 0;
};

// Implemented by kit widgets; the accessibility factory asks it for roles and states.
class AccessibleSource {
 public:
  virtual ~AccessibleSource() = default;
  virtual A11y accessibility() const = 0;
  // Whether assistive technology may press this element; its press action also carries the
  // element's shortcut, the only place the platform bridge reads one from.
  virtual bool accessible_pressable() const { return false; }
  virtual void accessible_press() {}
};

// Installs the kit's accessibility factory once; widgets call it when they are created.
void install_accessibility();

// Tells assistive technology that `object`'s accessible name changed; status lines and other
// live texts are read out this way when their text changes.
void announce_name(QObject* object);

}  // namespace kit
