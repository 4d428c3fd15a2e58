/*
 * Declares the widget for one tab, which owns its item but sees the strip's settings through a
 * pointer to const, so it can follow changes and not make them.
 */
#pragma once

#include <memory>

#include "kit/interactive.h"
#include "kit/tabs/tabs.h"
#include "kit/text_paint.h"

namespace kit::tabs {

class TabElement : public Interactive {
  Q_OBJECT
 public:
  TabElement(std::size_t index, TabItem item, std::shared_ptr<const StripSettings> settings,
             QWidget* parent);

  std::size_t index() const { return index_; }
  bool is_selected() const { return settings_->selected == index_; }
  // Called after the strip's settings changed.
  void refresh();

  // Follows the shared handler directly, so a tab becomes clickable as soon as the strip is given
  // one.
  bool clickable() const override { return static_cast<bool>(settings_->on_select); }
  QSize sizeHint() const override;
  A11y accessibility() const override;

 protected:
  void activate() override;
  void paintEvent(QPaintEvent* event) override;

 private:
  float padding() const;

  std::size_t index_;
  TabItem item_;
  std::shared_ptr<const StripSettings> settings_;
  TextPaint text_;
};

}  // namespace kit::tabs
