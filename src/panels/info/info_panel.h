#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

#include "kit/accessible.h"
#include "panels/info/content.h"
#include "panels/info/style.h"
#include "panels/server_table/table_event.h"
#include "ui/events.h"

class QScrollArea;

namespace kit::button {
class Button;
}
namespace kit::scrollbar {
class Scrollbar;
}
namespace icons {
class Icons;
}
namespace state::browser {
class Browser;
}

namespace panels::info {

// The "Server info" pane beside the server list: an empty state, the focused server's
// information with links and buttons, or a summary of a multi-selection with bulk buttons.
// It keeps no data: every browser notification re-reads the browser, and the elements are
// rebuilt only when what they show changed. Removing and editing go to the workspace as
// table events.
class InfoPanel : public QWidget, public kit::AccessibleSource {
  Q_OBJECT
 public:
  InfoPanel(state::browser::Browser* browser, std::shared_ptr<icons::Icons> icons,
            QWidget* parent = nullptr, const InfoStyle& style = kInfo);
  ~InfoPanel() override;

  void render();
  ui::Events<server_table::TableEvent>& events() { return events_; }
  const InfoContent& content() const { return content_; }
  // The shown body (summary or single server) or empty state.
  QWidget* body() const { return body_; }
  QWidget* empty_state_widget() const { return empty_; }
  QScrollArea* scroll_area() const { return scroll_; }
  kit::scrollbar::Scrollbar* scrollbar() const { return scrollbar_; }
  void run(Command command);

  kit::A11y accessibility() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  // Shows `next` in the elements on show when it has their shape (another server of the
  // same list, the same buttons): a selection moving through the list builds nothing.
  bool show_in_place(const InfoContent& next);

  const InfoStyle& s_;
  QPointer<state::browser::Browser> browser_;
  std::shared_ptr<icons::Icons> icons_;
  ui::Events<server_table::TableEvent> events_;
  InfoContent content_;
  bool built_ = false;
  QScrollArea* scroll_ = nullptr;
  kit::scrollbar::Scrollbar* scrollbar_ = nullptr;
  QPointer<QWidget> body_;
  QPointer<QWidget> empty_;
  // The body's block elements (InfoRow or StripView) and its footnote, in order.
  std::vector<QWidget*> blocks_;
  QWidget* footnote_ = nullptr;
  // One per button spec; null for the spacer.
  std::vector<kit::button::Button*> buttons_;
};

}  // namespace panels::info
