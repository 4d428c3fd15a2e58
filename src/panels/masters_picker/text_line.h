#pragma once

#include <QString>
#include <QWidget>
#include <optional>

#include "kit/accessible.h"
#include "panels/masters_picker/style.h"

namespace panels::masters_picker {

// One painted text of the picker: never wrapped (its full width), cut to one line with an
// ellipsis, or wrapped; optionally drawn as a chip with a border or a fill. A cut text shows
// whole as its tooltip and accessible description.
class TextLine : public QWidget, public kit::AccessibleSource {
  Q_OBJECT
 public:
  explicit TextLine(const TextStyle& style, QWidget* parent = nullptr);

  void set_text(const QString& text);
  void set_style(const TextStyle& style);
  void set_elide(bool on);
  void set_wrap(bool on);
  void set_chip(std::optional<float> border, float radius, float pad, std::optional<QColor> fill);

  const QString& text() const { return text_; }
  QColor color() const { return style_.color; }
  // The text as painted: cut when eliding and too long.
  QString shown_text() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return wrap_; }
  int heightForWidth(int width) const override;
  kit::A11y accessibility() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRectF inner() const;

  TextStyle style_;
  QString text_;
  bool elide_ = false;
  bool wrap_ = false;
  std::optional<float> border_;
  std::optional<QColor> fill_;
  float radius_ = 0;
  float pad_ = 0;
};

}  // namespace panels::masters_picker
