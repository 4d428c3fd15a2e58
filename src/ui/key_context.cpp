/*
 * Stores the words a widget carries in a dynamic property and matches parsed predicates against
 * them. context_path turns the focused widget into a root-first path, key_context turns each
 * widget on it into a word list, and depth returns the index of the deepest list that satisfies
 * the predicate. A larger index is nearer the focus.
 */
#include "ui/key_context.h"

#include <QVariant>
#include <QWidget>
#include <algorithm>

namespace ui {

namespace {

constexpr const char* kProperty = "qlmKeyContext";

// Refusing the empty word is what makes parse reject an empty text, "a &&" and a bare "!".
bool is_identifier(const QString& word) {
  if (word.isEmpty()) return false;
  return std::all_of(word.begin(), word.end(),
                     [](QChar c) { return c.isLetterOrNumber() || c == u'_'; });
}

}  // namespace

void set_key_context(QWidget* widget, const QString& words) {
  widget->setProperty(kProperty, words.split(u' ', Qt::SkipEmptyParts));
}

QStringList key_context(const QWidget* widget) {
  return widget->property(kProperty).toStringList();
}

std::vector<const QWidget*> context_path(const QWidget* focused) {
  std::vector<const QWidget*> path;
  // Stops after the first window, so a dialog's path does not run on into the window that owns it.
  // Null gives an empty path.
  for (const QWidget* w = focused; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
    path.push_back(w);
  }
  std::reverse(path.begin(), path.end());
  return path;
}

qlm_core::Result<KeyPredicate> KeyPredicate::parse(std::string_view text) {
  KeyPredicate out;
  out.text_ = std::string(text);
  const QString all = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  const QStringList terms = all.split(QStringLiteral("&&"));
  for (QString term : terms) {
    term = term.trimmed();
    bool negated = false;
    if (term.startsWith(u'!')) {
      negated = true;
      term = term.mid(1).trimmed();
    }
    if (!is_identifier(term)) {
      return qlm_core::Error::invalid_input("bad key context \"" + out.text_ + "\"");
    }
    (negated ? out.none_of_ : out.all_of_).push_back(term);
  }
  return out;
}

int KeyPredicate::depth(const std::vector<QStringList>& contexts) const {
  // One excluded word anywhere on the path rules the predicate out, so this comes before the
  // search for a depth.
  for (const auto& words : contexts) {
    for (const auto& word : none_of_) {
      if (words.contains(word)) return -1;
    }
  }
  for (int i = static_cast<int>(contexts.size()) - 1; i >= 0; --i) {
    const auto& words = contexts[static_cast<std::size_t>(i)];
    // With only "!" terms this holds for the empty list, so the last index is returned.
    if (std::all_of(all_of_.begin(), all_of_.end(),
                    [&](const QString& w) { return words.contains(w); })) {
      return i;
    }
  }
  return -1;
}

int KeyPredicate::depth(const std::vector<const QWidget*>& path) const {
  std::vector<QStringList> contexts;
  contexts.reserve(path.size());
  for (const QWidget* w : path) contexts.push_back(key_context(w));
  return depth(contexts);
}

}  // namespace ui
