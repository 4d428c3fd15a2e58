#pragma once

#include <QString>
#include <QWidget>
#include <optional>

#include "kit/text_paint.h"
#include "panels/players/style.h"

namespace panels::players {

// The line above the players table (and, with an empty summary, above the rules table): the
// summary in grey and, after a failed refresh, "Last refresh failed: {}" in red, cut off with
// an ellipsis where it does not fit.
class StatusLine : public QWidget {
  Q_OBJECT
 public:
  explicit StatusLine(const QString& id, QWidget* parent = nullptr,
                      const DetailsStyle& style = kDetails);

  void set(QString summary, std::optional<QString> error);
  const QString& summary() const { return summary_; }
  // "Last refresh failed: {}", or empty.
  QString error_text() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const DetailsStyle& s_;
  QString summary_;
  std::optional<QString> error_;
  kit::TextPaint text_;
};

// One line of text in one colour and size, clipped (or with a box behind it for commands).
class TextLine : public QWidget {
  Q_OBJECT
 public:
  TextLine(const QString& id, const kit::style::Font& font, QWidget* parent = nullptr);

  void set(QString text, QColor colour);
  TextLine& mono(bool on);
  TextLine& weight(int weight);
  TextLine& boxed(QColor fill, float padding);
  TextLine& padding(float horizontal);
  const QString& text() const { return text_; }
  const QColor& colour() const { return colour_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont font() const;

  float font_px_;
  QString text_;
  QColor colour_;
  bool mono_ = false;
  int weight_ = 400;
  std::optional<QColor> box_;
  float box_padding_ = 0;
  float padding_ = 0;
};

}  // namespace panels::players
