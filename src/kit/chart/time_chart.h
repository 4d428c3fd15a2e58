#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/accessible.h"
#include "kit/chart/model.h"
#include "kit/style/chart.h"

namespace kit::chart {

enum class KeyKind { None, Line, Area };

struct Readout {
  std::string value;
  std::string label;
  KeyKind key = KeyKind::None;
  Colour colour = 0;
};

// Everything a chart shows, handed over whole by its owner on every render.
struct ChartProps {
  QString id = QStringLiteral("chart");
  std::shared_ptr<const ChartModel> model;
  std::optional<std::size_t> hover;  // counts only below the number of points
  std::string title;
  std::vector<Readout> readout;
  std::vector<std::pair<double, Colour>> dots;
  QString label;
  QString empty;
  bool busy = false;
  // Told which point the pointer or a key picked, or none; without it the chart is inert.
  std::function<void(std::optional<std::size_t>)> on_hover;
};

class Plot;

// A time-series chart: value labels, a 620 x 200 plot with grid, guides and the model's
// marks, guide labels and time labels. The plot takes keyboard focus (key context "Chart"):
// Left/Right/Home/End/PageUp/PageDown pick points, Escape clears the readout first and
// only then travels on. The chart keeps no pick of its own: the owner stores what
// on_hover reports and renders again.
//   chart->set(ChartProps{.id = "history-chart", .model = model, .on_hover = ...});
class TimeChart : public QWidget {
  Q_OBJECT
 public:
  explicit TimeChart(QWidget* parent = nullptr, const style::ChartStyle& style = style::kChart);

  void set(ChartProps props);
  const ChartProps& props() const { return props_; }
  Plot* plot() const { return plot_; }
  // The hover that counts: below the number of points.
  std::optional<std::size_t> valid_hover() const;
  // The plot's accessible label as published now.
  QString accessible_label() const;
  // The centre y of each guide's label (none for a guide above the top): on its line, or
  // moved just far enough that no two labels overlap.
  std::vector<std::optional<float>> guide_label_centres() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  friend class Plot;
  const style::ChartStyle& s_;
  ChartProps props_;
  Plot* plot_;
};

// The plot element of a chart (what takes focus and the pointer).
class Plot : public QWidget, public AccessibleSource {
  Q_OBJECT
 public:
  explicit Plot(TimeChart* chart);
  A11y accessibility() const override;
  // Where the readout box sits in plot coordinates (tests).
  float readout_left() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  TimeChart* chart_;
};

// The plot x of every point of the model's marks that lies above the value axis, ascending
// and each once: where the plot shows a value cut at its top.
std::vector<float> cut_points(const ChartModel& model);

// A legend key: a 12 x 2 line or a 12 x 8 area in the colour.
QWidget* key_mark(bool line, Colour colour, QWidget* parent = nullptr);
// A legend item: the key and its text.
QWidget* key(bool line, Colour colour, const QString& text, QWidget* parent = nullptr);

QColor to_qcolor(Colour colour);

}  // namespace kit::chart
