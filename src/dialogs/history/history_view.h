#pragma once

#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "dialogs/form.h"
#include "dialogs/history/history_dialog.h"
#include "kit/chart/time_chart.h"
#include "kit/modal/modal.h"
#include "ui/events.h"
#include "ui/focus.h"

namespace kit::button {
class Button;
}
namespace dialogs::settings {
class Text;
}

namespace dialogs::history {

class RowList;

inline constexpr const char* kRetentionNote =
    "Recorded while the app runs: every refresh for 48 h, then 5-minute averages for 14 days "
    "and hourly for 400 days.";

// The history dialog on screen: the latency, player or map history of one server, drawn
// from HistoryDialog's state on every change. It asks to be closed through events() and by
// closing its own widget, which the main window's dialog layer takes as the dialog closing.
class HistoryView : public kit::modal::Modal {
  Q_OBJECT
 public:
  HistoryView(View view, HistoryTarget target, Source source, QWidget* layer);
  ~HistoryView() override;

  HistoryDialog& state() { return *state_; }
  ui::Events<DialogEvent>& events() { return events_; }
  std::vector<ui::FocusHandle> focus_order() const;

  kit::chart::TimeChart* chart() const { return chart_; }
  RowList* table() const { return table_; }
  RowList* maps_list() const { return maps_; }
  kit::button::Button* range_option(std::size_t i) const { return ranges_.at(i); }
  kit::button::Button* show_as_option(std::size_t i) const { return show_as_.at(i); }
  kit::button::Button* close_button() const { return close_; }
  // Texts as drawn (tests).
  QString error_text() const;
  bool toolbar_loading() const;
  std::vector<QString> tile_texts() const;

 private:
  void build();
  QWidget* build_toolbar();
  QWidget* build_summary();
  QWidget* build_legend();
  QWidget* build_footer();
  void render();
  void close_dialog();
  kit::chart::ChartProps chart_props() const;

  std::unique_ptr<HistoryDialog> state_;
  ui::Events<DialogEvent> events_;
  std::array<kit::button::Button*, 4> ranges_{};
  std::array<kit::button::Button*, 2> show_as_{};
  settings::Text* loading_ = nullptr;
  std::array<settings::Text*, 3> tile_values_{};
  std::array<settings::Text*, 3> tile_captions_{};
  settings::Text* error_ = nullptr;
  kit::chart::TimeChart* chart_ = nullptr;
  RowList* table_ = nullptr;
  RowList* maps_ = nullptr;
  kit::button::Button* close_ = nullptr;
  bool closed_ = false;
};

// Builds the dialog in `layer`, shows it and focuses its first stop; the dialog factory
// returns this for the three history requests.
HistoryView* open_history(QWidget* layer, View view, HistoryTarget target,
                          Source source = Source::from_services());

}  // namespace dialogs::history
