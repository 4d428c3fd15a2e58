#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "kit/accessible.h"
#include "kit/style/tabs.h"

namespace kit::tabs {

class TabElement;

struct TabItem {
  QString label;
  std::optional<QString> tooltip;
};

// What every tab of one strip shares.
struct StripSettings {
  std::vector<std::pair<std::size_t, QString>> badges;
  std::optional<float> tab_padding;
  std::size_t selected = 0;
  std::size_t count = 0;
  bool segmented = false;
  std::function<void(std::size_t)> on_select;
  const style::TabsStyle* style = &style::kTabs;

  // The first badge listed for `index`.
  std::optional<QString> badge(std::size_t index) const;
};

// A horizontal strip of tabs, underlined (default) or segmented. It shows the selection its
// owner gives it; a click on a tab, or Left / Right while a tab has the focus, reports the
// wanted index to the selection handler, and the owner calls set_selected.
class Tabs : public QWidget, public AccessibleSource {
  Q_OBJECT
 public:
  Tabs(const QString& id, QString label, QWidget* parent = nullptr,
       const style::TabsStyle& style = style::kTabs);

  Tabs& set_items(std::vector<TabItem> items);
  Tabs& set_selected(std::size_t index);
  Tabs& set_badges(std::vector<std::pair<std::size_t, QString>> badges);
  Tabs& set_tab_padding(std::optional<float> px);
  Tabs& set_segmented(bool on);
  Tabs& on_select(std::function<void(std::size_t)> fn);
  // Makes the strip its owner's focus target: focusing the strip focuses the selected tab,
  // and the keyboard focus moves with the selection. Without it the selected tab is still
  // a Tab stop, but a new selection leaves the focus where it was.
  Tabs& track_focus();
  bool tracks_focus() const { return tracked_; }

  std::size_t selected() const { return settings_->selected; }
  std::size_t count() const { return items_.size(); }
  // The tab element at `index` and its rectangle in strip coordinates (test hook).
  TabElement* tab(std::size_t index) const;
  QRect tab_rect(std::size_t index) const;
  // Gives the keyboard focus to the selected tab.
  void focus_selected(Qt::FocusReason reason = Qt::OtherFocusReason);

  QSize sizeHint() const override;
  A11y accessibility() const override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  void relayout();
  float strip_padding() const;

  const style::TabsStyle& s_;
  QString label_;
  std::vector<TabItem> items_;
  std::shared_ptr<StripSettings> settings_;
  std::vector<TabElement*> tabs_;
  bool tracked_ = false;
};

// The element of one tab; the strip makes one per item, in order.
TabElement* tab_element(std::size_t index, const TabItem& item,
                        std::shared_ptr<const StripSettings> settings, QWidget* parent);

}  // namespace kit::tabs
