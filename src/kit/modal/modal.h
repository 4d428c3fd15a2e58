#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "kit/accessible.h"
#include "kit/style/modal.h"
#include "ui/focus.h"

class QPainter;
class QVBoxLayout;

namespace kit::modal {

class CloseButton;
class Panel;

// The frame of every dialog: a backdrop over the whole window that dims it and swallows the
// pointer, a centred panel with the title and a "✕" button, and a body with the dialog's
// rows. Escape closes (through on_close), Tab and Shift-Tab cycle through `fields`.
//   auto* m = new kit::modal::Modal("confirm-remove", "Remove servers");
//   m->width(440).on_close([=] { events.publish(dialogs::DialogEvent{}); }).child(row);
//   m->open(window);
class Modal : public QWidget {
  Q_OBJECT
 public:
  Modal(const QString& id, QString title, QWidget* parent = nullptr,
        const style::ModalStyle& style = style::kModal);

  using QWidget::width;

  Modal& width(float px);
  Modal& on_close(std::function<void()> fn);
  Modal& fields(std::vector<ui::FocusHandle> handles);
  Modal& child(QWidget* element);
  Modal& children(const std::vector<QWidget*>& elements);

  // Shows the frame in the overlay layer of `window`, covering it.
  void open(QWidget* window);

  // Focus cycling and closing, as the frame's actions run them.
  void focus_next_field();
  void focus_prev_field();
  void close_modal();

  // On: everything the frame itself draws under the dialog's rows (the dim, the panel's
  // shadow, its box and title) is left to whoever paints beneath this widget, a layer that
  // keeps it in a picture together with what lies under the dialog.
  void set_backdrop_below(bool on);
  // Paints that in this widget's coordinates; the panel's box and title only while on.
  void paint_backdrop(QPainter& painter) const;

  // The dim and the panel's shadow as plain values, so a picture of them can be painted on
  // another thread; the panel's box and title then follow with paint_face.
  struct Dim {
    QRect area;
    QColor backdrop;
    QRect panel;
    qreal radius = 0;
    std::vector<style::Shadow> shadows;
  };
  Dim dim() const;
  static void paint_dim(QPainter& painter, const Dim& dim);
  // The panel's box and title, in this widget's coordinates (the backdrop below only).
  void paint_face(QPainter& painter) const;

  QWidget* panel() const;
  QWidget* close_button() const;
  const QString& title() const { return title_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void relayout();
  int focused_field() const;

  const style::ModalStyle& s_;
  QString title_;
  float width_ = 440;
  std::shared_ptr<std::function<void()>> on_close_;
  std::shared_ptr<std::vector<ui::FocusHandle>> fields_;
  Panel* panel_;
  CloseButton* close_;
  QVBoxLayout* body_;
  bool backdrop_below_ = false;
};

}  // namespace kit::modal
