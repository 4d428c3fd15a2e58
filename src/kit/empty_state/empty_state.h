#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include "kit/accessible.h"
#include "kit/empty_state/icon.h"
#include "kit/style/empty_state.h"

class QScrollArea;

namespace kit::button {
class Button;
}

namespace kit::empty_state {

class Column;

// The message block a list or panel shows instead of its content: optional icon, a title,
// optional explanation, extra element, up to two buttons and a footnote, centred in a
// column of at most 420 px. Full or compact size; it fills its parent (scrolling when the
// content is taller) unless inline, when it takes its content's height.
class EmptyState : public QWidget, public AccessibleSource {
  Q_OBJECT
 public:
  EmptyState(const QString& id, QString title, QWidget* parent = nullptr,
             const style::EmptyStateStyle& style = style::kEmptyState);

  EmptyState& set_title(QString title);
  EmptyState& svg(QByteArray markup);
  EmptyState& image(QString path, float preferred_size);
  EmptyState& text(QString text);
  EmptyState& extra(QWidget* element);
  // Always drawn in the Primary look, at the state's button height.
  EmptyState& primary(button::Button* button);
  // Keeps its look; takes the state's button height.
  EmptyState& secondary(button::Button* button);
  EmptyState& footnote(QString text);
  EmptyState& compact(bool on = true);
  EmptyState& set_inline(bool on = true);
  EmptyState& error(bool on = true);

  const QString& title() const { return title_; }
  bool is_compact() const { return compact_; }
  bool is_inline() const { return inline_; }
  bool is_error() const { return error_; }
  // The drawn icon, badge and column in block coordinates (test hooks; null rect when absent).
  QWidget* icon_widget() const;
  QRect badge_rect() const;
  QRect column_rect() const;
  QColor icon_color() const;
  const style::EmptySize& size_style() const;

  bool hasHeightForWidth() const override { return inline_; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  A11y accessibility() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class Column;
  void rebuild();

  const style::EmptyStateStyle& s_;
  QString title_;
  std::optional<EmptyIcon> icon_;
  std::optional<QString> text_;
  QPointer<QWidget> extra_;
  QPointer<button::Button> primary_;
  QPointer<button::Button> secondary_;
  std::optional<QString> footnote_;
  bool compact_ = false;
  bool inline_ = false;
  bool error_ = false;
  Column* column_;
  QScrollArea* scroll_ = nullptr;
};

}  // namespace kit::empty_state
