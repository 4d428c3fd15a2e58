#pragma once

#include <QStringList>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

class QWidget;

namespace ui {

// Key contexts: identifiers a widget carries for key bindings ("Workspace", "TextInput",
// "VirtualTable", "console"). The text holds one or more words separated by spaces.
void set_key_context(QWidget* widget, const QString& words);
QStringList key_context(const QWidget* widget);

// The widgets from the window down to `focused`, root first; what predicates are matched on.
std::vector<const QWidget*> context_path(const QWidget* focused);

// A binding's context predicate: terms joined by "&&"; a term is an identifier, or "!"
// before an identifier. The identifiers of the plain terms must all be carried by one
// element; a "!" term holds when no element of the whole path carries its identifier.
class KeyPredicate {
 public:
  static qlm_core::Result<KeyPredicate> parse(std::string_view text);

  // The index in `path` of the deepest element where the predicate holds, or -1.
  int depth(const std::vector<const QWidget*>& path) const;
  // The same over plain word lists (root first); used by depth() and tests.
  int depth(const std::vector<QStringList>& contexts) const;

  const std::string& text() const { return text_; }

 private:
  std::string text_;
  QStringList all_of_;
  QStringList none_of_;
};

}  // namespace ui
