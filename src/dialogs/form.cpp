/*
 * Builds the rows and painted texts that dialogs are laid out from. The factory functions return
 * QWidget pointers without a parent, so a layout or parent of the caller must adopt them. The
 * texts share one private class, which the setters and getters find again with dynamic_cast. A
 * changed text passes through one setter that refreshes layout, drawing and accessible name
 * together, so callers need no further call.
 */
#include "dialogs/form.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QWidget>
#include <cmath>

#include "core/text/number.h"
#include "kit/accessible.h"
#include "kit/style/form.h"
#include "kit/style/text.h"

namespace dialogs {

namespace {

const auto& S = kit::style::kForm;

// A painted text: one clipped line, or wrapped paragraphs.
class Text : public QWidget, public kit::AccessibleSource {
 public:
  Text(QString text, QColor color, bool wrap, QAccessible::Role role)
      : text_(std::move(text)), color_(color), wrap_(wrap), role_(role) {
    kit::install_accessibility();
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Must agree with hasHeightForWidth(): a wrapped text gets its height from its width, a
    // clipped line is one line high at every width.
    policy.setHeightForWidth(wrap_);
    setSizePolicy(policy);
  }

  // An unchanged text or colour changes nothing: no layout pass, no repaint.
  void set_text(QString text) {
    if (text == text_) return;
    // Stored before the calls below, because sizeHint() and accessibility() read text_ when they
    // are asked again.
    text_ = std::move(text);
    updateGeometry();
    update();
    // The text is the accessible name; status lines are read out when it changes.
    kit::announce_name(this);
  }
  void set_color(QColor color) {
    if (color == color_) return;
    color_ = color;
    update();
  }
  const QColor& color() const { return color_; }
  const QString& text() const { return text_; }

  QSize sizeHint() const override {
    const QFontMetricsF fm(font());
    // Rounded up: 41.2 by 14.5 asks for 42 by 15, where rounding down could cut off the last
    // pixel.
    return QSize(static_cast<int>(std::ceil(fm.horizontalAdvance(text_))),
                 static_cast<int>(std::ceil(fm.height())));
  }
  QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }
  bool hasHeightForWidth() const override { return wrap_; }
  int heightForWidth(int w) const override {
    const QFontMetricsF fm(font());
    // The box is far taller than a paragraph, so the width alone decides the wrapping; a width of
    // 0 or less is measured as 1.
    const QRectF r =
        fm.boundingRect(QRectF(0, 0, std::max(w, 1), 1e6), Qt::TextWordWrap | Qt::AlignLeft, text_);
    // The font height is the floor, so an empty text still takes one line.
    return static_cast<int>(std::ceil(std::max(r.height(), fm.height())));
  }

  kit::A11y accessibility() const override {
    kit::A11y a;
    a.role = role_;
    a.name = text_;
    return a;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(font());
    p.setPen(color_);
    if (wrap_) {
      // The wrap and left flags match those in heightForWidth(); with others the drawn lines could
      // outgrow the measured height.
      p.drawText(rect(), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text_);
    } else {
      p.setClipRect(rect());
      // TextSingleLine draws line breaks as spaces, so a text with a newline still fills one line.
      p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text_);
    }
  }

 private:
  QString text_;
  QColor color_;
  bool wrap_;
  QAccessible::Role role_;
};

Text* make_text(const QString& text, QColor color, bool wrap,
                QAccessible::Role role = QAccessible::StaticText) {
  auto* t = new Text(text, color, wrap, role);
  t->setFont(S.text_font.qfont());
  return t;
}

}  // namespace

QWidget* field(const QString& label, QWidget* field_element) {
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("field-row"));
  row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(qRound(S.gap));
  auto* name = make_text(label, S.label, false);
  name->setObjectName(QStringLiteral("field-label"));
  // The label column stays 70 px whatever the text.
  name->setFixedWidth(qRound(S.label_width));
  layout->addWidget(name, 0, Qt::AlignVCenter);
  auto* cell = new QWidget;
  cell->setObjectName(QStringLiteral("field-cell"));
  cell->setMinimumWidth(0);
  // With an ignored width the row's layout disregards the size hints of the cell, so a wide field
  // cannot push the row wider.
  cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* inner = new QHBoxLayout(cell);
  inner->setContentsMargins(0, 0, 0, 0);
  inner->setSpacing(0);
  if (field_element) {
    field_element->setMinimumWidth(0);
    // A field that wants the width (a text input) takes the cell; others keep their size.
    if (field_element->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag) {
      inner->addWidget(field_element, 1, Qt::AlignVCenter);
    } else {
      inner->addWidget(field_element, 0, Qt::AlignLeft | Qt::AlignVCenter);
      inner->addStretch(1);
    }
  }
  layout->addWidget(cell, 1, Qt::AlignVCenter);
  return row;
}

QWidget* status_line(const QString& id, const QString& text) {
  auto* t = make_text(text, S.secondary, false, QAccessible::StatusBar);
  t->setObjectName(id);
  // A long message is clipped instead of widening the dialog, since its width hint is ignored.
  t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  t->setMinimumWidth(0);
  return t;
}

void set_status_text(QWidget* status, const QString& text) {
  // The cast also gives null for a null pointer, so that is a no-op too. It matches every text
  // made here, not just status lines.
  if (auto* t = dynamic_cast<Text*>(status)) t->set_text(text);
}

void set_status_text(QWidget* status, const QString& text, const QColor& color) {
  if (auto* t = dynamic_cast<Text*>(status)) {
    t->set_color(color);
    t->set_text(text);
  }
}

QWidget* text_block(const QString& text, const QColor& color, bool wrap, const QFont* font) {
  auto* t = make_text(text, color, wrap);
  if (font) t->setFont(*font);
  // The new policy also drops the height-for-width flag, so wrapped texts must keep the one set in
  // their constructor.
  if (!wrap) t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  return t;
}

QString shown_text(const QWidget* text) {
  const auto* t = dynamic_cast<const Text*>(text);
  return t ? t->text() : QString();
}

QColor shown_color(const QWidget* text) {
  const auto* t = dynamic_cast<const Text*>(text);
  return t ? t->color() : QColor();
}

QWidget* status_block(const QString& id, const QColor& color) {
  // Starts empty but already one line high; set_status_text() fills it later.
  auto* t = make_text(QString(), color, true, QAccessible::StatusBar);
  t->setObjectName(id);
  return t;
}

QWidget* hint(const QString& text) {
  return make_text(text, S.secondary, true);
}

QWidget* footer(QWidget* buttons) {
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("dialog-footer"));
  row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, qRound(S.footer_padding_top), 0, 0);
  layout->setSpacing(qRound(S.gap));
  // A null argument leaves the row empty, which status_footer() relies on.
  if (buttons) layout->addWidget(buttons, 0, Qt::AlignLeft | Qt::AlignVCenter);
  return row;
}

QWidget* status_footer(QWidget* status) {
  auto* row = footer(nullptr);
  // The cast holds as long as footer() installs a QHBoxLayout. The stretch of 1 pushes widgets
  // added later to the right edge.
  static_cast<QHBoxLayout*>(row->layout())->addWidget(status, 1, Qt::AlignVCenter);
  return row;
}

std::string thousands(std::uint64_t count) {
  return qlm_core::text::grouped(count);
}

}  // namespace dialogs
