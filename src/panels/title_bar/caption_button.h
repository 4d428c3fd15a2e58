#pragma once

#include <QString>

#include "kit/interactive.h"
#include "panels/title_bar/style.h"

namespace panels::title_bar {

// The four kinds of the own window buttons.
enum class CaptionKind { Minimise, Maximise, Restore, Close };

struct CaptionSpec {
  const char* id;
  const char* glyph;
  const char* name;
};

// Element id, glyph and accessible name of a kind.
CaptionSpec caption_spec(CaptionKind kind);

// One own window button: 46 px wide, as high as the row, its glyph centred, with the hover
// and pressed backgrounds of its kind. Its area stands for the window's minimise, maximise
// or close area; the title bar acts on a click there as the window system would.
class CaptionButton : public kit::Interactive {
  Q_OBJECT
 public:
  CaptionButton(CaptionKind kind, QWidget* parent = nullptr,
                const TitleBarStyle& style = kTitleBar);

  CaptionKind kind() const { return kind_; }
  // Maximise and restore share one button; the window's state picks the kind.
  void set_kind(CaptionKind kind);
  QColor background() const;

  QSize sizeHint() const override;
  kit::A11y accessibility() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const TitleBarStyle& s_;
  CaptionKind kind_;
};

// A new caption button of that kind.
CaptionButton* caption_button(CaptionKind kind, QWidget* parent = nullptr);

}  // namespace panels::title_bar
