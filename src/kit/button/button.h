#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "kit/interactive.h"
#include "kit/style/button.h"
#include "kit/text_paint.h"
#include "kit/tooltip/hover.h"

namespace kit::button {

// The four looks, in this order (0 to 3).
enum class ButtonStyle { Primary = 0, Secondary = 1, Ghost = 2, Danger = 3 };

// The application's push button: an optional 14 px image, an optional glyph and an optional
// caption in one row, in one of four looks, with an optional hover tooltip that shows the
// shortcut text. Setters chain:
//   auto* save = new Button("settings-save", parent);
//   save->label("Save").style(ButtonStyle::Primary).shortcut("Enter").on_click([&] { ... });
class Button : public Interactive {
  Q_OBJECT
 public:
  explicit Button(const QString& id, QWidget* parent = nullptr,
                  const style::ButtonStyle& style = style::kButton);

  using Interactive::disabled;
  using QWidget::height;
  using QWidget::width;

  Button& label(QString text);
  Button& glyph(QString text);
  Button& icon(QString path);
  Button& style(ButtonStyle look);
  Button& height(float px);
  Button& width(float px);
  Button& disabled(bool on);
  Button& selected(bool on);
  Button& tooltip(QString text);
  Button& shortcut(QString text);
  Button& accessible_label(QString text);
  // A button role of another kind: an option of a picker is a radio button, checked while
  // selected.
  Button& accessible_role(QAccessible::Role role);
  Button& on_click(std::function<void()> fn);
  // Keeps the button a focus stop even while disabled (a dialog lists it among its fields).
  Button& track_focus();
  // Sets caption, look and disabled state, touching only what differs: every change
  // relayouts the button's window.
  Button& set_state(const QString& text, ButtonStyle look, bool disabled);

  ButtonStyle look() const { return look_; }
  bool is_selected() const { return selected_; }
  const std::optional<QString>& caption() const { return label_; }
  // Name published to assistive technology: the accessible label, else the caption.
  QString accessible_name() const;
  // The tooltip text: the tooltip, else (with a shortcut) the accessible name; none when
  // the button has neither.
  std::optional<QString> tooltip_text() const;
  // Builds the button's hover tooltip (text and shortcut); null without a tooltip text.
  tooltip::Builder tooltip_builder() const;

  // Colours of the current look (selected replaces them).
  const style::ButtonColors& colors() const;
  // Horizontal padding on each side: with a caption or without.
  float padding() const;
  // The caption's font: the primary look sets it heavier.
  QFont label_font() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
  A11y accessibility() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void changed();
  // Tells assistive technology of a new accessible name, `before` being the old one.
  void name_changed(const QString& before);

  const style::ButtonStyle& s_;
  std::optional<QString> label_;
  std::optional<QString> glyph_;
  std::optional<QString> icon_;
  ButtonStyle look_ = ButtonStyle::Secondary;
  float height_;
  std::optional<float> width_;
  bool selected_ = false;
  std::optional<QString> tooltip_;
  std::optional<QString> shortcut_;
  std::optional<QString> accessible_label_;
  QAccessible::Role role_ = QAccessible::Button;
  TextPaint text_;
};

}  // namespace kit::button
