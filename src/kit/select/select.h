#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>

#include "kit/interactive.h"
#include "kit/menu/context_menu.h"
#include "kit/style/select.h"
#include "kit/text_paint.h"
#include "ui/events.h"

namespace kit::select {

// The user chose a different option; carries its index.
struct SelectEvent {
  std::size_t index;
};

// The user chose the option that was already chosen; carries its index.
struct SelectAgain {
  std::size_t index;
};

// The drop-down: a compact button showing the chosen option of a fixed list that opens a
// ContextMenu with one checkable entry per option, 4 px below itself, on a click, on Down, or
// on Enter or Space released as any control's click. Owners learn of a new choice through
// events() and change the list or choice with set_options/set_selected.
class Select : public Interactive {
  Q_OBJECT
 public:
  Select(QString label, QStringList options, std::size_t selected, float width,
         QWidget* parent = nullptr, const style::SelectStyle& style = style::kSelect);
  ~Select() override;

  void set_options(QStringList options, std::size_t index);
  void set_selected(std::size_t index);
  void open_menu();
  void choose(std::size_t index);

  ui::Events<SelectEvent>& events() { return events_; }
  // Choices that changed nothing, for owners that act on any choice (focus a field).
  ui::Events<SelectAgain>& repeats() { return repeats_; }
  const QStringList& options() const { return options_; }
  std::size_t selected() const { return selected_; }
  const QString& label() const { return label_; }
  // The shown text: the chosen option, or empty when the index lies outside the list.
  QString shown_text() const;
  menu::ContextMenu* menu() const { return menu_; }
  // How often the control asked to be redrawn (a test hook for "nothing changed").
  int redraws() const { return redraws_; }

  bool clickable() const override { return true; }
  QSize sizeHint() const override;
  A11y accessibility() const override;

 protected:
  void activate() override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void redraw();
  // Tells assistive technology of a new shown choice.
  void announce_value(const QString& before);

  const style::SelectStyle& s_;
  QString label_;
  QStringList options_;
  std::size_t selected_;
  float width_;
  QPointer<menu::ContextMenu> menu_;
  ui::Events<SelectEvent> events_;
  ui::Events<SelectAgain> repeats_;
  int redraws_ = 0;
  TextPaint text_;
};

}  // namespace kit::select
