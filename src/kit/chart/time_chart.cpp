/*
 * Paints a time chart with two widgets and turns pointer and key input into picks. TimeChart holds
 * the props and draws the text around the plot; its child Plot reads those same props and draws
 * the grid, marks, hover line and readout box. A pick travels outward through on_hover and shows
 * only once the owner passes new props to set, which repaints both widgets. Everything that
 * indexes the point times by the hover first goes through valid_hover. The legend helpers at the
 * end stand apart and take their look from the shared chart style.
 */
#include "kit/chart/time_chart.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "keys/actions.h"
#include "kit/shadow.h"
#include "kit/text_input/text_offsets.h"
#include "ui/action.h"
#include "ui/focus.h"
#include "ui/key_context.h"
#include "ui/qtext.h"

namespace kit::chart {

namespace {

// Rounded half away from zero and kept on the plot, as the grid lines are placed.
float line_y(const Scales& scales, double value) {
  // The lines are one pixel high, so on a plot 200 high the lowest may start at 199; starting at
  // 200 it would fall just below the plot.
  return std::min(std::round(scales.y(value)), scales.height - 1);
}

// Takes the vertical centre, not a baseline, so a label lines up with the y of its tick or guide
// whatever the font's ascent.
void draw_label(QPainter& p, const QString& text, QColor colour, Qt::Alignment align, float left,
                float centre_y, float width, float height) {
  p.setPen(colour);
  p.drawText(QRectF(left, centre_y - height / 2, width, height),
             align | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

}  // namespace

// Red is the top byte and alpha the lowest: 0xFF800040 gives red 255, green 128, blue 0, alpha 64.
QColor to_qcolor(Colour colour) {
  return QColor((colour >> 24) & 0xFF, (colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
}

// The style is kept by reference and must outlive the chart. Plot receives a chart still under
// construction; s_ and props_ are declared before plot_, so both already exist by then.
TimeChart::TimeChart(QWidget* parent, const style::ChartStyle& style)
    : QWidget(parent), s_(style), plot_(new Plot(this)) {
  setObjectName(QStringLiteral("time-chart"));
  setFixedSize(static_cast<int>(s_.width), static_cast<int>(s_.height + s_.overhang));
  // The plot starts one overhang below the widget's top, which leaves room for guide labels pushed
  // above the plot's upper edge.
  plot_->setGeometry(static_cast<int>(s_.plot_left), static_cast<int>(s_.overhang),
                     static_cast<int>(kPlotWidth), static_cast<int>(kPlotHeight));
}

QSize TimeChart::sizeHint() const {
  return QSize(static_cast<int>(s_.width), static_cast<int>(s_.height + s_.overhang));
}

// Replaces the props whole, so a field the owner leaves out falls back to its default. The old
// label has to be taken before the move, or there would be nothing to compare the new one with.
void TimeChart::set(ChartProps props) {
  const QString before = accessible_label();
  props_ = std::move(props);
  plot_->setObjectName(props_.id);
  update();
  // The plot paints from the chart's props but is a widget of its own, so it is asked to repaint
  // as well.
  plot_->update();
  // The readout is the plot's name: a new pick is read out.
  if (accessible_label() != before) announce_name(plot_);
}

// A hover may outlast the data it was picked from, for instance when a new model has fewer points:
// index 12 with 10 times counts as none. A result also guarantees a model, so callers dereference
// it without another check.
std::optional<std::size_t> TimeChart::valid_hover() const {
  if (!props_.model || !props_.hover || *props_.hover >= props_.model->times.size()) {
    return std::nullopt;
  }
  return props_.hover;
}

QString TimeChart::accessible_label() const {
  if (!valid_hover()) return props_.label;
  QStringList lines;
  for (const auto& line : props_.readout)
    lines << ui::qtext(line.value) + QLatin1Char(' ') + ui::qtext(line.label);
  // The three texts go in with one arg call, so a percent sign inside the label or title is not
  // taken for a placeholder. The result reads like "Usage. Mon 5 Jan, 14:05: 42 requests, 3
  // errors".
  return QStringLiteral("%1. %2: %3")
      .arg(props_.label, ui::qtext(props_.title), lines.join(QStringLiteral(", ")));
}

void TimeChart::paintEvent(QPaintEvent*) {
  if (!props_.model) return;
  const auto& model = *props_.model;
  const auto& scales = model.scales;
  QPainter p(this);
  if (props_.busy) p.setOpacity(s_.busy_opacity);
  // From here y = 0 is the plot's top, so the heights from the scales can be used as they are; x
  // still counts from the widget's left edge, hence plot_left in the time labels.
  p.translate(0, s_.overhang);
  p.setFont(s_.label_font.qfont());
  for (double v : model.y_ticks) {
    draw_label(p, ui::qtext(value_text(v)), s_.axis_text, Qt::AlignRight, 0, scales.y(v),
               s_.value_label_width, s_.label_height);
  }
  // Holds one entry per guide in the guides' own order, so the same index serves both; an empty
  // entry is a guide above the axis.
  const auto centres = guide_label_centres();
  for (std::size_t i = 0; i < model.guides.size(); ++i) {
    if (!centres[i]) continue;
    draw_label(p, ui::qtext(model.guides[i].label), s_.guide_text, Qt::AlignLeft,
               s_.guide_label_left, *centres[i], s_.guide_label_width, s_.label_height);
  }
  for (const auto& [t, label] : model.x_ticks) {
    draw_label(p, ui::qtext(*label), s_.axis_text, Qt::AlignHCenter,
               s_.plot_left + scales.tick_x(t) - s_.time_label_width / 2, s_.time_label_y,
               s_.time_label_width, s_.label_height);
  }
}

// Works in plot coordinates, where y grows downwards. The shown list is sorted by height while the
// centres stay in guide order, so the caller can match them by index.
std::vector<std::optional<float>> TimeChart::guide_label_centres() const {
  std::vector<std::optional<float>> centres;
  if (!props_.model) return centres;
  const auto& model = *props_.model;
  std::vector<std::size_t> shown;
  for (std::size_t i = 0; i < model.guides.size(); ++i) {
    // A guide exactly at the top still counts as drawn, the same limit the plot uses for its line.
    const bool drawn = model.guides[i].value <= model.scales.top;
    centres.push_back(drawn ? std::optional<float>(model.scales.y(model.guides[i].value))
                            : std::nullopt);
    if (drawn) shown.push_back(i);
  }
  // Bottom up, each label at most at its line and a label's height above the one below;
  // then top down, none above the chart's top and none over the one above.
  std::sort(shown.begin(), shown.end(),
            [&](std::size_t a, std::size_t b) { return *centres[a] > *centres[b]; });
  const float h = s_.label_height;
  // With labels 14 high and lines at 100 and 95, the lower label stays at 100 and the upper one
  // moves to 86.
  for (std::size_t k = 1; k < shown.size(); ++k) {
    centres[shown[k]] = std::min(*centres[shown[k]], *centres[shown[k - 1]] - h);
  }
  // A label centred here touches the widget's top edge, which lies one overhang above the plot.
  const float highest = h / 2 - s_.overhang;
  // Undoes any push past the top by moving labels down again. With height 14, overhang 8 and lines
  // at 5 and 2, the first pass gives 5 and -9; the limit is -1, so the upper label goes to -1 and
  // the lower one to 13. The loop counts down by testing before the decrement, as the index is
  // unsigned.
  for (std::size_t k = shown.size(); k-- > 0;) {
    const float floor = k + 1 < shown.size() ? *centres[shown[k + 1]] + h : highest;
    centres[shown[k]] = std::max(*centres[shown[k]], floor);
  }
  return centres;
}

// Only values strictly above the top count, and a band is judged by its upper edge alone.
std::vector<float> cut_points(const ChartModel& model) {
  const auto& sc = model.scales;
  std::vector<float> xs;
  for (const auto& mark : model.marks) {
    if (const auto* line = std::get_if<Line>(&mark)) {
      for (const auto& run : line->runs) {
        for (const auto& pt : run) {
          if (pt.value > sc.top) xs.push_back(sc.point_x(pt.t));
        }
      }
    } else if (const auto* band = std::get_if<Band>(&mark)) {
      for (const auto& run : band->runs) {
        for (const auto& pt : run) {
          if (pt.upper > sc.top) xs.push_back(sc.point_x(pt.t));
        }
      }
    }
  }
  // Sorting has to come first, since unique drops only neighbouring duplicates. A line and a band
  // cut at the same time share one x and so get one triangle.
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  return xs;
}

Plot::Plot(TimeChart* chart) : QWidget(chart), chart_(chart) {
  install_accessibility();
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, Qt sends move events only while a button is held, and hovering would pick
  // nothing.
  setMouseTracking(true);
  setCursor(Qt::CrossCursor);
  ui::set_key_context(this, QStringLiteral("Chart"));
  // Returns false when there is no readout to clear or nobody to tell, so the action counts as
  // unhandled and can go on to an outer handler.
  ui::on_action<keys::ClearReadout>(this, [this]() -> bool {
    if (!chart_->valid_hover() || !chart_->props_.on_hover) return false;
    chart_->props_.on_hover(std::nullopt);
    return true;
  });
}

A11y Plot::accessibility() const {
  A11y a;
  a.role = QAccessible::Graphic;
  a.name = chart_->accessible_label();
  return a;
}

// The box sits right of the point unless it would pass the plot's right edge, then left of it. For
// a box 180 wide with an offset of 8, x = 300 gives 308, while x = 500 would reach 688 and gives
// 312.
float Plot::readout_left() const {
  const auto hover = chart_->valid_hover();
  if (!hover) return 0;
  const auto& model = *chart_->props_.model;
  const float x = model.scales.point_x(model.times[*hover]);
  const auto& s = chart_->s_;
  return x + s.readout_width + s.readout_offset > kPlotWidth
             ? x - s.readout_width - s.readout_offset
             : x + s.readout_offset;
}

void Plot::paintEvent(QPaintEvent*) {
  const auto& s = chart_->s_;
  const auto& props = chart_->props_;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (props.busy) p.setOpacity(s.busy_opacity);
  // The focus ring is drawn before the model check, so a chart without data still shows where the
  // keyboard is.
  const QColor border = hasFocus() ? s.axis_text : style::palette::kTransparent;
  if (border.alpha() > 0) {
    p.setPen(QPen(border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), s.plot_radius, s.plot_radius);
  }
  if (!props.model) return;
  const auto& model = *props.model;
  const auto& sc = model.scales;
  p.save();
  // Shifts the grid and marks inside the one-pixel border; mouseMoveEvent takes the same pixel off
  // the pointer's x.
  p.translate(1, 1);
  p.setPen(Qt::NoPen);
  for (double v : model.y_ticks) p.fillRect(QRectF(0, line_y(sc, v), sc.width, 1), s.grid);
  for (const auto& guide : model.guides) {
    if (guide.value > sc.top) continue;
    p.fillRect(QRectF(0, line_y(sc, guide.value), sc.width, 1), to_qcolor(guide.colour));
  }
  for (const auto& mark : model.marks) {
    if (const auto* line = std::get_if<Line>(&mark)) {
      // All runs of a line share one path. Each starts with moveTo, so the gap between two runs
      // stays open.
      QPainterPath path;
      const QColor colour = to_qcolor(line->colour);
      for (const auto& run : line->runs) {
        // A lone point has no segment to stroke and would vanish, so it becomes a dot one pixel
        // wider than the line: 3 for a width of 2.
        if (run.size() == 1) {
          const float d = line->width + 1;
          const QPointF c(sc.point_x(run[0].t), sc.y(run[0].value));
          p.setBrush(colour);
          p.drawEllipse(QRectF(c.x() - d / 2, c.y() - d / 2, d, d));
          continue;
        }
        for (std::size_t i = 0; i < run.size(); ++i) {
          const QPointF pt(sc.point_x(run[i].t), sc.y(run[i].value));
          if (i == 0)
            path.moveTo(pt);
          else
            path.lineTo(pt);
        }
      }
      p.strokePath(path, QPen(colour, line->width));
    } else if (const auto* band = std::get_if<Band>(&mark)) {
      p.setBrush(to_qcolor(band->colour));
      for (const auto& run : band->runs) {
        if (run.empty()) continue;
        QPolygonF polygon;
        // One point encloses no area, so it is drawn as a bar 3 pixels wide from the upper to the
        // lower value.
        if (run.size() == 1) {
          const float x = sc.point_x(run[0].t);
          const float up = sc.y(run[0].upper);
          const float low = sc.y(run[0].lower);
          polygon << QPointF(x - 1.5, up) << QPointF(x + 1.5, up) << QPointF(x + 1.5, low)
                  << QPointF(x - 1.5, low);
        } else {
          // The outline runs along the upper edge forwards and the lower edge backwards. Going
          // forwards twice would make the polygon cross itself.
          for (const auto& pt : run) polygon << QPointF(sc.point_x(pt.t), sc.y(pt.upper));
          for (auto it = run.rbegin(); it != run.rend(); ++it) {
            polygon << QPointF(sc.point_x(it->t), sc.y(it->lower));
          }
        }
        p.drawPolygon(polygon);
      }
    }
  }
  // Values above the axis: a small triangle pointing up over each, on the top edge.
  p.setBrush(s.cut_mark);
  for (float x : cut_points(model)) {
    const float half = s.cut_mark_width / 2;
    p.drawPolygon(QPolygonF{QPointF(x - half, s.cut_mark_height),
                            QPointF(x + half, s.cut_mark_height), QPointF(x, 0)});
  }
  p.restore();
  // The grid and guides are already painted here, so the empty text appears over them.
  if (model.times.empty()) {
    p.setPen(s.axis_text);
    p.setFont(s.empty_font.qfont());
    p.drawText(rect(), Qt::AlignCenter, props.empty);
    return;
  }
  const auto hover = chart_->valid_hover();
  if (!hover) return;
  const float x = sc.point_x(model.times[*hover]);
  p.fillRect(QRectF(x, 0, 1, sc.height), s.hover_line);
  for (const auto& [value, colour] : props.dots) {
    const float y = sc.y(value);
    p.setPen(Qt::NoPen);
    // The ring is a larger filled disc under the coloured one, so the order of the two ellipses
    // matters.
    p.setBrush(s.dot_ring);
    p.drawEllipse(QRectF(x - s.dot_size / 2, y - s.dot_size / 2, s.dot_size, s.dot_size));
    p.setBrush(to_qcolor(colour));
    p.drawEllipse(QRectF(x - s.dot_inner / 2, y - s.dot_inner / 2, s.dot_inner, s.dot_inner));
  }
  // The readout box: title, then one row per line with its key, value and label.
  const QFont title_font = s.readout_title_font.qfont();
  const QFont value_font = s.readout_value_font.qfont();
  const QFont label_font = s.label_font.qfont();
  const float row_h = QFontMetricsF(value_font).height();
  const float title_h = QFontMetricsF(title_font).height();
  // Must match the steps y takes below: each row adds its height and one gap, the gap before it.
  // With padding 8, title 16, rows 18 and gap 4, two rows give 16 + 16 + 44 = 76.
  const float box_h = s.readout_pad_y * 2 + title_h +
                      static_cast<float>(props.readout.size()) * (row_h + s.readout_gap);
  const QRectF box(readout_left(), s.readout_top, s.readout_width, box_h);
  for (const auto& shadow : s.readout_shadows) kit::paint_shadow(p, box, s.readout_radius, shadow);
  p.setPen(QPen(s.readout_border, 1));
  p.setBrush(s.readout_fill);
  p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), s.readout_radius, s.readout_radius);
  float y = box.top() + s.readout_pad_y;
  const float left = box.left() + s.readout_pad_x;
  const float inner = s.readout_width - 2 * s.readout_pad_x;
  p.setFont(title_font);
  p.setPen(s.axis_text);
  p.drawText(QRectF(left, y, inner, title_h), Qt::AlignLeft | Qt::AlignVCenter,
             ui::qtext(props.title));
  y += title_h + s.readout_gap;
  for (const auto& line : props.readout) {
    const float cy = y + row_h / 2;
    if (line.key != KeyKind::None) {
      const bool is_line = line.key == KeyKind::Line;
      const float kh = is_line ? s.line_key_height : s.area_key_height;
      const float kr = is_line ? s.line_key_radius : s.area_key_radius;
      p.setPen(Qt::NoPen);
      p.setBrush(to_qcolor(line.colour));
      p.drawRoundedRect(QRectF(left, cy - kh / 2, s.key_width, kh), kr, kr);
    }
    // The key's width is skipped even for a row without a key, so the values of all rows start at
    // the same x.
    float x_text = left + s.key_width + s.readout_key_gap;
    p.setFont(value_font);
    p.setPen(s.value_text);
    const QString value = ui::qtext(line.value);
    const float vw = QFontMetricsF(value_font).horizontalAdvance(value);
    p.drawText(QRectF(x_text, y, vw + 1, row_h), Qt::AlignLeft | Qt::AlignVCenter, value);
    x_text += vw + s.readout_key_gap;
    p.setFont(label_font);
    p.setPen(s.guide_text);
    // A long value can use up the row; the label's width then stops at zero instead of going
    // negative.
    p.drawText(QRectF(x_text, y, std::max(0.0f, left + inner - x_text), row_h),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, ui::qtext(line.label));
    y += row_h + s.readout_gap;
  }
}

// Reports on each move inside the border, even if the nearest point is unchanged. On the border
// itself nothing is reported and the last pick stays.
void Plot::mouseMoveEvent(QMouseEvent* event) {
  const auto& props = chart_->props_;
  if (!props.on_hover || !props.model) return;
  const QRectF canvas(1, 1, width() - 2, height() - 2);
  const QPointF pos = event->position();
  if (pos.x() < canvas.left() || pos.y() < canvas.top() || pos.x() >= canvas.right() ||
      pos.y() >= canvas.bottom()) {
    return;
  }
  const auto& model = *props.model;
  props.on_hover(
      Scales::nearest(model.scales, model.times, static_cast<float>(pos.x() - canvas.left())));
}

// Clears whatever pick is shown, including one made with the keys.
void Plot::leaveEvent(QEvent*) {
  if (chart_->props_.on_hover) chart_->props_.on_hover(std::nullopt);
}

// Picks a point by key. Without a valid hover, Left, Right and PageDown start at the last point,
// while PageUp already steps back from it. Other keys, and all keys on an inert or empty chart, go
// to the base class.
void Plot::keyPressEvent(QKeyEvent* event) {
  const auto& props = chart_->props_;
  const std::size_t n = props.model ? props.model->times.size() : 0;
  if (!props.on_hover || n == 0) return QWidget::keyPressEvent(event);
  // Relies on the return above: with no points, n - 1 would wrap round to a huge index.
  const std::size_t last = n - 1;
  // A page is a tenth of the points but at least one, so short charts still move: 288 points give
  // 28, 7 points give 1.
  const std::size_t page = std::max<std::size_t>(1, n / 10);
  const auto hover = chart_->valid_hover();
  const std::size_t cur = hover.value_or(last);
  std::size_t next;
  switch (event->key()) {
    case Qt::Key_Left:
      next = hover ? (*hover == 0 ? 0 : *hover - 1) : last;
      break;
    case Qt::Key_Right:
      next = hover ? std::min(*hover + 1, last) : last;
      break;
    case Qt::Key_Home:
      next = 0;
      break;
    case Qt::Key_End:
      next = last;
      break;
    case Qt::Key_PageUp:
      // Compared before subtracting because the indexes are unsigned; from point 20 with a page of
      // 28 it lands on 0.
      next = cur > page ? cur - page : 0;
      break;
    case Qt::Key_PageDown:
      next = hover ? std::min(cur + page, last) : last;
      break;
    default:
      return QWidget::keyPressEvent(event);
  }
  event->accept();
  props.on_hover(next);
}

void Plot::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // The focus ring depends on hasFocus, so gaining or losing focus needs a repaint.
  update();
}

void Plot::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

namespace {

class KeyMark : public QWidget {
 public:
  KeyMark(bool line, Colour colour, QWidget* parent)
      : QWidget(parent), line_(line), colour_(colour) {
    const auto& s = style::kChart;
    setFixedSize(static_cast<int>(s.key_width),
                 static_cast<int>(line ? s.line_key_height : s.area_key_height));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const auto& s = style::kChart;
    const float r = line_ ? s.line_key_radius : s.area_key_radius;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(to_qcolor(colour_));
    p.drawRoundedRect(QRectF(rect()), r, r);
  }

 private:
  bool line_;
  Colour colour_;
};

class KeyText : public QWidget {
 public:
  // The font is set on the widget before measuring, and the painter starts with the widget's font,
  // so the text is drawn as it was measured. An advance of 41.3 becomes 42 + 1 = 43 pixels.
  KeyText(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setFont(style::kChart.label_font.qfont());
    const QFontMetricsF fm(font());
    setFixedSize(static_cast<int>(std::ceil(fm.horizontalAdvance(text_))) + 1,
                 static_cast<int>(std::ceil(fm.height())));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(style::kChart.guide_text);
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text_);
  }

 private:
  QString text_;
};

}  // namespace

QWidget* key_mark(bool line, Colour colour, QWidget* parent) {
  return new KeyMark(line, colour, parent);
}

// The mark, the text and the layout belong to the returned item. With a null parent the caller
// owns that item.
QWidget* key(bool line, Colour colour, const QString& text, QWidget* parent) {
  auto* item = new QWidget(parent);
  item->setObjectName(QStringLiteral("legend-") + text);
  auto* row = new QHBoxLayout(item);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(static_cast<int>(style::kChart.legend_gap));
  row->addWidget(key_mark(line, colour, item), 0, Qt::AlignVCenter);
  row->addWidget(new KeyText(text, item), 0, Qt::AlignVCenter);
  item->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return item;
}

}  // namespace kit::chart
