#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "dialogs/form.h"
#include "dialogs/traceroute/traceroute_dialog.h"
#include "kit/modal/modal.h"
#include "ui/events.h"
#include "ui/focus.h"

class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace kit::button {
class Button;
}
namespace kit::flow_row {
class FlowRow;
}  // namespace kit::flow_row
namespace kit::scrollbar {
class ScrollHandle;
class Scrollbar;
}  // namespace kit::scrollbar
namespace dialogs::settings {
class Text;
}

namespace dialogs::traceroute {

class HopRow_;
class HopHeader;

// The subtitle under the server's name: "{address} ({resolved}) · from this computer{method}".
QString subtitle(const Run& run);

// The traceroute dialog on screen, drawn from TracerouteDialog's state on every change.
class TracerouteView : public kit::modal::Modal {
  Q_OBJECT
 public:
  TracerouteView(Target target, std::shared_ptr<const icons::Icons> icons, Source source,
                 QWidget* layer);
  ~TracerouteView() override;

  TracerouteDialog& state() { return *state_; }
  ui::Events<DialogEvent>& events() { return events_; }
  std::vector<ui::FocusHandle> focus_order() const;

  // What is drawn (tests).
  QString name_text() const;
  QString subtitle_text() const;
  QString status_text() const;
  QColor status_colour() const;
  std::vector<HopRow_*> rows() const;
  QScrollArea* hop_list() const { return list_; }
  kit::scrollbar::Scrollbar* scrollbar() const { return scrollbar_; }
  HopHeader* header() const { return header_; }
  kit::button::Button* remote_button() const { return remote_; }
  kit::button::Button* copy_button() const { return copy_; }
  kit::button::Button* again_button() const { return again_; }
  kit::button::Button* close_button() const { return close_; }

 private:
  void render();
  void close_dialog();
  // The kit's scrollbar follows the hop list's offset and content.
  void sync_scrollbar();
  // Builds missing rows: those that fit the list at once, then more while `budget_ms`
  // lasts; the rest in later turns of the event loop.
  void build_rows(double budget_ms);

  std::unique_ptr<TracerouteDialog> state_;
  ui::Events<DialogEvent> events_;
  settings::Text* name_ = nullptr;
  settings::Text* subtitle_ = nullptr;
  settings::Text* status_ = nullptr;
  HopHeader* header_ = nullptr;
  QScrollArea* list_ = nullptr;
  QWidget* rows_box_ = nullptr;
  QVBoxLayout* rows_layout_ = nullptr;
  std::vector<HopRow_*> rows_;
  QTimer* more_rows_ = nullptr;
  std::shared_ptr<kit::scrollbar::ScrollHandle> scroll_;
  std::shared_ptr<float> grab_;
  kit::scrollbar::Scrollbar* scrollbar_ = nullptr;
  kit::button::Button* remote_ = nullptr;
  kit::flow_row::FlowRow* button_row_ = nullptr;
  kit::button::Button* copy_ = nullptr;
  kit::button::Button* again_ = nullptr;
  kit::button::Button* close_ = nullptr;
  bool closed_ = false;
};

// Builds the dialog in `layer`, shows it and focuses "Close".
TracerouteView* open_traceroute(QWidget* layer, Target target,
                                std::shared_ptr<const icons::Icons> icons,
                                Source source = Source::from_services());

}  // namespace dialogs::traceroute
