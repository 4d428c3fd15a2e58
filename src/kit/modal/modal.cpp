/*
 * Builds a dialog frame from nested widgets: the Modal covers the window and paints the dim, the
 * Panel holds the rows in a vertical layout, and the CloseButton sits in the Panel's header.
 * Geometry goes through relayout(), which sizes and centres the panel from the frame's current
 * size whenever the width, the rows or the frame change. The close button and the close action
 * both end in close_modal(), which runs the owner's function. A flag mirrored in Modal and Panel
 * decides whether they paint the backdrop themselves or leave it to a painter beneath.
 */
#include "kit/modal/modal.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "keys/actions.h"
#include "kit/interactive.h"
#include "kit/shadow.h"
#include "kit/style/text.h"
#include "ui/action.h"
#include "ui/key_context.h"
#include "ui/overlay.h"

namespace kit::modal {

// The dialog panel: header painted here, body laid out by a QVBoxLayout.
class Panel : public QWidget, public AccessibleSource {
 public:
  // The title is held by pointer, so painting and accessibility read the Modal's own title_ rather
  // than a copy.
  Panel(const QString& id, const QString* title, const style::ModalStyle& s, QWidget* parent)
      : QWidget(parent), title_(title), s_(s) {
    setObjectName(id);
  }
  // On: the face is painted with the backdrop, beneath this widget.
  void set_face_below(bool on) { face_below_ = on; }
  A11y accessibility() const override {
    A11y a;
    a.role = QAccessible::Dialog;
    a.name = *title_;
    return a;
  }
  // Serves as the body's top offset as well as the title's box, so both must come from this one
  // rounded value: paddings 20 and 10 with a 19.2 px font give 49.
  int header_height() const {
    return qRound(s_.header_padding_top + s_.header_padding_bottom +
                  QFontMetricsF(s_.title_font.qfont()).height());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (face_below_) return;
    QPainter p(this);
    paint_face(p);
  }

 public:
  // The rounded box and the title, in this widget's coordinates.
  void paint_face(QPainter& p) const {
    p.setRenderHint(QPainter::Antialiasing);
    // A stroke is centred on its path, so the box is inset by half the border to keep the outline
    // inside the widget; a 1 px border insets it by 0.5.
    const qreal half = s_.border / 2.0;
    p.setPen(QPen(s_.border_color, s_.border));
    p.setBrush(s_.background);
    p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), s_.radius, s_.radius);
    p.setFont(s_.title_font.qfont());
    p.setPen(s_.title);
    const QRectF title(s_.header_padding_x, s_.header_padding_top,
                       width() - 2 * s_.header_padding_x,
                       header_height() - s_.header_padding_top - s_.header_padding_bottom);
    // The title's box ends at the close button's right edge, so the text is cut 24 px short of it:
    // a 400 px box leaves 376 px for the title.
    const QFontMetricsF fm(p.font());
    p.drawText(title, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               fm.elidedText(*title_, Qt::ElideRight, title.width() - 24));
  }

 private:
  const QString* title_;
  const style::ModalStyle& s_;
  bool face_below_ = false;
};

class CloseButton : public Interactive {
 public:
  CloseButton(const style::ModalStyle& s, QWidget* parent) : Interactive(parent), s_(s) {
    setObjectName(QStringLiteral("modal-close"));
    setCursor(Qt::PointingHandCursor);
    // A click can focus the button, but Qt's own Tab chain skips it.
    setFocusPolicy(Qt::ClickFocus);
    const QFontMetricsF fm(s_.close_font.qfont());
    resize(qRound(fm.horizontalAdvance(QString::fromUtf8(s_.close_glyph)) + 2 * s_.close_padding_x),
           qRound(fm.height()));
  }
  A11y accessibility() const override {
    A11y a;
    a.role = QAccessible::Button;
    a.name = QStringLiteral("Close");
    return a;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hovered()) {
      p.setPen(Qt::NoPen);
      p.setBrush(s_.close_hover);
      p.drawRoundedRect(QRectF(rect()), s_.close_radius, s_.close_radius);
    }
    if (focus_visible()) {
      p.setPen(QPen(s_.close_focus, 1));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), s_.close_radius,
                        s_.close_radius);
    }
    p.setFont(s_.close_font.qfont());
    p.setPen(s_.close_text);
    p.drawText(rect(), Qt::AlignCenter, QString::fromUtf8(s_.close_glyph));
  }

 private:
  const style::ModalStyle& s_;
};

// Member order matters: title_ and s_ are ready before the Panel takes references to them, and the
// panel exists before the body asks for its header height. Both shared holders are allocated here,
// so later code dereferences them without a null test.
Modal::Modal(const QString& id, QString title, QWidget* parent, const style::ModalStyle& style)
    : QWidget(parent),
      s_(style),
      title_(std::move(title)),
      on_close_(std::make_shared<std::function<void()>>()),
      fields_(std::make_shared<std::vector<ui::FocusHandle>>()) {
  install_accessibility();
  setObjectName(id + QStringLiteral("-backdrop"));
  panel_ = new Panel(id, &title_, s_, this);
  ui::set_key_context(panel_, QStringLiteral("Modal"));
  close_ = new CloseButton(s_, panel_);
  close_->set_on_click([this] { close_modal(); });
  body_ = new QVBoxLayout(panel_);
  body_->setSpacing(qRound(s_.body_gap));
  body_->setContentsMargins(qRound(s_.body_padding_x),
                            panel_->header_height() + qRound(s_.body_padding_top),
                            qRound(s_.body_padding_x), qRound(s_.body_padding_bottom));
  // The frame sizes the panel itself: capped at 90 % of the window, never scrolled.
  body_->setSizeConstraint(QLayout::SetNoConstraint);
  // With no size constraint the layout won't resize the panel when a row's size hint changes; the
  // filter sees the LayoutRequest and calls relayout() instead.
  panel_->installEventFilter(this);
  // Made on its layer: covers it and follows it when the window is resized.
  if (parent) {
    setGeometry(parent->rect());
    parent->installEventFilter(this);
  }

  // Handled on the panel: they act whenever the focus is inside the dialog, and go no
  // further (a dialog without fields swallows Tab).
  ui::on_action<keys::CloseModal>(panel_, [this] { close_modal(); });
  ui::on_action<keys::FocusNextField>(panel_, [this] { focus_next_field(); });
  ui::on_action<keys::FocusPrevField>(panel_, [this] { focus_prev_field(); });
}

// Sets the panel's width, while width() without an argument is still the frame's own; relayout()
// uses both to centre the panel.
Modal& Modal::width(float px) {
  width_ = px;
  relayout();
  return *this;
}

Modal& Modal::on_close(std::function<void()> fn) {
  *on_close_ = std::move(fn);
  return *this;
}

Modal& Modal::fields(std::vector<ui::FocusHandle> handles) {
  *fields_ = std::move(handles);
  return *this;
}

// The layout makes the row a child of the panel, so key actions raised in it can reach the panel's
// handlers.
Modal& Modal::child(QWidget* element) {
  body_->addWidget(element);
  relayout();
  return *this;
}

Modal& Modal::children(const std::vector<QWidget*>& elements) {
  for (QWidget* e : elements) body_->addWidget(e);
  relayout();
  return *this;
}

// Uses the layer found for the window, or installs one on its top-level window. The frame takes
// the layer's size before relayout(), because a hidden widget gets its resize event only when
// shown and the height cap depends on that size.
void Modal::open(QWidget* window) {
  auto* layer = ui::OverlayLayer::of(window);
  if (!layer) layer = ui::OverlayLayer::install(window->window());
  layer->add(this);
  setGeometry(layer->rect());
  layer->installEventFilter(this);
  relayout();
}

QWidget* Modal::panel() const {
  return panel_;
}

QWidget* Modal::close_button() const {
  return close_;
}

// Gives -1 when the focus is on no listed field, such as on the close button. The null test also
// stops a handle without a widget from matching when nothing has the focus.
int Modal::focused_field() const {
  const QWidget* focused = QApplication::focusWidget();
  for (std::size_t i = 0; i < fields_->size(); ++i) {
    if ((*fields_)[i].widget() && (*fields_)[i].widget() == focused) return static_cast<int>(i);
  }
  return -1;
}

// Wraps at the end: with three fields, index 2 goes to (2 + 1) % 3 = 0.
void Modal::focus_next_field() {
  const int n = static_cast<int>(fields_->size());
  if (n == 0) return;
  const int k = focused_field();
  (*fields_)[static_cast<std::size_t>(k < 0 ? 0 : (k + 1) % n)].focus(Qt::TabFocusReason);
}

// Adding n keeps the remainder from going negative: from index 0 of three fields, (0 - 1 + 3) % 3
// gives 2.
void Modal::focus_prev_field() {
  const int n = static_cast<int>(fields_->size());
  if (n == 0) return;
  const int k = focused_field();
  // Outside the list Shift-Tab starts at the first field too.
  (*fields_)[static_cast<std::size_t>(k < 0 ? 0 : (k - 1 + n) % n)].focus(Qt::BacktabFocusReason);
}

// Only runs the owner's function; hiding or deleting the frame is up to that function, and without
// one nothing happens.
void Modal::close_modal() {
  // A copy: closing may delete the frame.
  auto fn = on_close_;
  if (*fn) (*fn)();
}

void Modal::relayout() {
  const int w = qRound(width_);
  const int max_h = qRound(height() * s_.max_height);
  // Wrapped rows grow taller as the panel narrows, so their height is asked for at the width the
  // panel will get.
  const int natural =
      body_->hasHeightForWidth() ? body_->totalHeightForWidth(w) : body_->totalSizeHint().height();
  // A frame with no height yet gives max_h 0, which counts as no cap rather than squeezing the
  // panel to nothing.
  const int h = std::min(natural, max_h > 0 ? max_h : QWIDGETSIZE_MAX);
  panel_->setFixedWidth(w);
  panel_->resize(w, h);
  panel_->move((width() - w) / 2, (height() - h) / 2);
  // Right-aligned to the header padding and centred on the title's line: header 50, paddings 20
  // and 10 and a 16 px button give y = 20 + (50 - 20 - 10 - 16) / 2 = 22.
  close_->move(qRound(w - s_.header_padding_x - close_->width()),
               qRound(s_.header_padding_top + (panel_->header_height() - s_.header_padding_top -
                                               s_.header_padding_bottom - close_->height()) /
                                                  2.0));
}

bool Modal::eventFilter(QObject* watched, QEvent* event) {
  // Compared with the current parent, so a former parent that still carries the filter no longer
  // moves the frame.
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
  } else if (watched == panel_ && event->type() == QEvent::LayoutRequest) {
    relayout();
  }
  return QWidget::eventFilter(watched, event);
}

void Modal::mousePressEvent(QMouseEvent* event) {
  // The backdrop swallows presses; they neither close the dialog nor reach the window.
  event->accept();
}

Modal::Dim Modal::dim() const {
  return {rect(), s_.backdrop, panel_->geometry(), s_.radius,
          std::vector<style::Shadow>(std::begin(s_.shadows), std::end(s_.shadows))};
}

void Modal::paint_dim(QPainter& p, const Dim& dim) {
  p.fillRect(dim.area, dim.backdrop);
  // The panel's shadow lies on the backdrop, under the panel.
  p.setRenderHint(QPainter::Antialiasing);
  for (const auto& shadow : dim.shadows) paint_shadow(p, dim.panel, dim.radius, shadow);
}

void Modal::paint_face(QPainter& p) const {
  if (!backdrop_below_) return;
  p.save();
  // The panel paints from its own origin, so the painter is shifted and clipped to where the panel
  // lies in the frame.
  p.translate(panel_->pos());
  p.setClipRect(panel_->rect());
  p.setFont(panel_->font());
  panel_->paint_face(p);
  p.restore();
}

void Modal::paint_backdrop(QPainter& p) const {
  p.save();
  paint_dim(p, dim());
  p.restore();
  paint_face(p);
}

// Both widgets repaint because each owns a part: the frame drops or resumes the dim and shadows,
// the panel its box and title.
void Modal::set_backdrop_below(bool on) {
  if (on == backdrop_below_) return;
  backdrop_below_ = on;
  panel_->set_face_below(on);
  update();
  panel_->update();
}

void Modal::paintEvent(QPaintEvent*) {
  // Painting here as well would lay the translucent dim over the picture beneath a second time.
  if (backdrop_below_) return;
  QPainter p(this);
  paint_dim(p, dim());
}

void Modal::resizeEvent(QResizeEvent*) {
  relayout();
}

}  // namespace kit::modal
