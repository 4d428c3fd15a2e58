#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include "kit/accessible.h"
#include "kit/style/font.h"

namespace kit::label {

// A painted text in a style's font and colour, for the panels' captions, states and notes.
// It lays out and paints as a plain-text label does: left and vertically centred by default,
// one line unless word wrap is on (then its height follows its width), optionally cut with an
// ellipsis. It publishes its text to assistive technology; its objectName is its id.
//   auto* status = new Label("rcon-status", style::sans(12), kConsole.label, toolbar);
//   status->set_text("Connected");
class Label : public QWidget, public AccessibleSource {
  Q_OBJECT
 public:
  Label(const QString& id, const style::Font& font, const QColor& colour,
        QWidget* parent = nullptr);

  void set_text(const QString& text);
  void set_colour(const QColor& colour);
  void set_word_wrap(bool on);
  void set_alignment(Qt::Alignment alignment);
  // One line, cut with an ellipsis where it does not fit; it then asks for no width.
  void set_elide(bool on);

  const QString& text() const { return text_; }
  const QColor& colour() const { return colour_; }
  bool word_wrap() const { return wrap_; }
  // The text as painted now: cut when eliding.
  QString shown_text() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return wrap_; }
  int heightForWidth(int width) const override;
  A11y accessibility() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  int flags() const;
  QSize size_for_width(int width) const;
  void changed();

  QString text_;
  QColor colour_;
  Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
  bool wrap_ = false;
  bool elide_ = false;
  // Until the first text arrives the label keeps one average character's room, as Qt's own
  // label does; layouts built around empty labels keep their places.
  bool has_text_ = false;
  mutable QSize hint_;
  mutable QSize min_hint_;
};

}  // namespace kit::label
