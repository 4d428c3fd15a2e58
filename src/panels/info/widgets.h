#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/accessible.h"
#include "kit/interactive.h"
#include "kit/label/label.h"
#include "panels/info/content.h"
#include "panels/info/style.h"

namespace panels::info {

// 0xRRGGBBAA as the colour of a text (kept as hue, saturation, lightness and alpha).
QColor colour_of(std::uint32_t rgba);

// A link in link blue (bright under the pointer) that dispatches its action when clicked, or
// on Enter or Space while it has the focus; a Tab stop with the kit's focus ring. Narrower
// than its text, it goes on in a second line.
class Link : public kit::Interactive {
  Q_OBJECT
 public:
  Link(const Piece& piece, QWidget* parent = nullptr, const InfoStyle& style = kInfo);
  // Shows another link's text and action in this place.
  void set(const Piece& piece);
  const QString& text() const { return text_; }
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  kit::A11y accessibility() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const InfoStyle& s_;
  QString text_;
  QString accessible_;
  std::string action_;
};

// A server's address in a value row: on one line where it fits, else broken after its port's
// colon, else on one line cut with an ellipsis and shown whole in its tooltip. It never
// breaks inside a number.
class AddressText : public kit::label::Label {
  Q_OBJECT
 public:
  AddressText(const kit::style::Font& font, const QColor& colour, QWidget* parent = nullptr);
  // The lines it shows at `width`, the last cut with an ellipsis when `cut`.
  struct Lines {
    QStringList texts;
    bool cut = false;
  };
  Lines lines(int width) const;
  Lines shown_lines() const { return lines(width()); }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The value area of a label row: its elements left to right, 6 px apart, wrapping as words
// do. An element that does not fit the rest of a line starts the next one, and a text or
// link wider than the whole area goes on in further lines, so no element covers another and
// nothing is cut.
class ValueFlow : public QWidget {
  Q_OBJECT
 public:
  explicit ValueFlow(QWidget* parent = nullptr, const InfoStyle& style = kInfo);
  // `own_line`: the element starts a line of its own (the notes' lines).
  void add(QWidget* item, bool wraps, bool own_line = false);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return place(width, false); }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Item {
    QWidget* widget;
    bool wraps;
    bool own_line;
  };
  int place(int width, bool apply) const;
  int natural_width() const;

  const InfoStyle& s_;
  std::vector<Item> items_;
};

// One label row: the 96 px label and the value elements (or the notes' lines).
class InfoRow : public QWidget {
  Q_OBJECT
 public:
  InfoRow(const Line& line, QWidget* parent = nullptr, const InfoStyle& style = kInfo);
  const QString& label() const { return label_; }
  // Whether `line` has this row's label and elements, so that it can be shown in place.
  bool fits(const Line& line) const;
  // Shows `line`, which fits, in this row's elements: another server's values without
  // building the row again.
  void show_line(const Line& line);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const InfoStyle& s_;
  QString label_;
  Line line_;
  // One element per piece (or per note line), in order, in the value area.
  std::vector<QWidget*> values_;
};

// The ping or player-count history as bars aligned to the bottom.
class StripView : public QWidget, public kit::AccessibleSource {
  Q_OBJECT
 public:
  StripView(Strip strip, QWidget* parent = nullptr, const InfoStyle& style = kInfo);
  const Strip& strip() const { return strip_; }
  void set_strip(Strip strip);
  // The rectangles of the bars shown in this widget, in sample order: the newest samples,
  // as many as fit (test hook).
  std::vector<QRectF> bars() const;
  QSize sizeHint() const override;
  kit::A11y accessibility() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const InfoStyle& s_;
  Strip strip_;
};

// Buttons in a row that wraps when the pane is narrow; a null entry is a spacer that pushes
// what follows to the right end while everything fits on one line.
class WrapRow : public QWidget {
  Q_OBJECT
 public:
  explicit WrapRow(QWidget* parent = nullptr, const InfoStyle& style = kInfo);
  void add(QWidget* item);  // null: the spacer
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  int place(int width, bool apply) const;

  const InfoStyle& s_;
  std::vector<QWidget*> items_;
};

}  // namespace panels::info
