/*
 * Draws the history dialog and turns its input into calls on the state object it owns. The widgets
 * are built once, in a short form for map changes and a longer one with toolbar, tiles, chart and
 * table for the other two views. After that, data flows one way: a click, key or hover changes the
 * state, the state notifies, and a full render copies its values back into the widgets. Building
 * must come before the first render, which writes to those widgets. Closing goes through one
 * guarded method, after which rendering stops.
 */
#include "dialogs/history/history_view.h"

#include <fmt/format.h>

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "dialogs/history/colours.h"
#include "dialogs/history/row_list.h"
#include "dialogs/history/style.h"
#include "dialogs/history/tables.h"
#include "dialogs/settings/text.h"
#include "kit/button/button.h"
#include "kit/text_input/text_offsets.h"
#include "services/history/recorder.h"
#include "ui/qtext.h"

namespace dialogs::history {

namespace hist = qlm_core::history;
namespace chart = kit::chart;
using kit::button::Button;
using kit::button::ButtonStyle;
using settings::Text;

namespace {

// One choice of the range picker. The window and step are in seconds and shape the empty chart
// that stands in until a series has been read.
struct RangeOption {
  const char* label;
  hist::Range range;
  const char* spoken;
  std::int64_t window;
  std::int64_t step;
};
// Button i of the toolbar belongs to entry i, both when it is built and when it is rendered, so
// the order here is the order on screen. Window divided by step gives the number of buckets: 86400
// / 300 = 288 for a day, 604800 / 3600 = 168 for a week, 720 for 30 days and 365 for a year.
constexpr RangeOption kRanges[] = {
    {"24h", hist::Range::Day, "last 24 hours", 86400, 300},
    {"7D", hist::Range::Week, "last 7 days", 604800, 3600},
    {"30D", hist::Range::Month, "last 30 days", 2592000, 3600},
    {"1Y", hist::Range::Year, "last year", 31536000, 86400},
};
// In the order of the ShowAs values, because the index is cast to ShowAs on a click and compared
// with it in render().
constexpr const char* kShowAs[] = {"Chart", "Table"};

const RangeOption& option_of(hist::Range range) {
  for (const auto& o : kRanges) {
    if (o.range == range) return o;
  }
  // A range outside the table is treated as the year, the last entry.
  return kRanges[3];
}

const char* view_title(View view) {
  switch (view) {
    case View::Latency:
      return "Latency";
    case View::Players:
      return "Player History";
    default:
      return "Map History";
  }
}

std::int64_t step_of(const std::optional<hist::Series>& series) {
  // Before a series exists the step is 300 seconds, the same as in the day option.
  return series ? hist::step_seconds(series->step) : 300;
}

// The frame of a picker: a rounded, filled row of option buttons.
class OptionGroup : public QWidget, public kit::AccessibleSource {
 public:
  OptionGroup(const QString& id, QString label, QWidget* parent)
      : QWidget(parent), label_(std::move(label)) {
    kit::install_accessibility();
    setObjectName(id);
    // The layout belongs to the group itself, so build_toolbar() can reach it through layout() to
    // add the buttons. The margin of 2 px keeps them clear of the 1 px frame.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  kit::A11y accessibility() const override {
    kit::A11y a;
    // Qt has no radio group role; a grouping of radio buttons is how its bridges publish one
    // (a panel on Linux, as browsers publish an ARIA radio group there).
    a.role = QAccessible::Grouping;
    a.name = label_;
    return a;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(style::kHistory.frame, 1));
    p.setBrush(style::kHistory.picker_fill);
    // A 1 px pen is centred on its path, so the path is moved in by half a pixel: the left edge at
    // 0.5 covers 0 to 1 and stays inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), style::kHistory.frame_radius,
                      style::kHistory.frame_radius);
  }

 private:
  QString label_;
};

Text* text(const QString& id, float size, QColor colour, QWidget* parent, bool wrap = false) {
  auto* t = new Text(id, size, colour, wrap, parent);
  return t;
}

}  // namespace

// The base class is initialised before the members, so the title reads target.name before target
// is moved into the state. The state starts its first read in its own constructor, before there
// are any widgets to show it.
HistoryView::HistoryView(View view, HistoryTarget target, Source source, QWidget* layer)
    : kit::modal::Modal(
          QStringLiteral("history-dialog"),
          QStringLiteral("%1 \u2014 %2").arg(view_title(view), ui::qtext(target.name)), layer),
      state_(std::make_unique<HistoryDialog>(view, std::move(target), std::move(source))) {
  // Closing the widget is how the dialog layer learns that the dialog is done.
  setAttribute(Qt::WA_DeleteOnClose);
  width(view == View::Maps ? style::kHistory.maps_width : style::kHistory.width);
  // Closing through the modal itself takes the same path as the Close button, so the event is
  // published either way.
  on_close([this] { close_dialog(); });
  build();
  ui::observe(state_.get(), this, [this] { render(); });
  // The notification from the first load() came before the observer was connected, so the first
  // drawing is asked for here.
  render();
}

HistoryView::~HistoryView() = default;

// Creates the widgets for one view, which never changes afterwards. The map view leaves the
// toolbar, tiles, chart and table unbuilt, so code that serves all views must branch on the view
// or test for null before using them.
void HistoryView::build() {
  const View view = state_->view();
  error_ = text(QStringLiteral("history-error"), 12, style::kHistory.error_text, nullptr, true);
  error_->set_role(QAccessible::StatusBar);
  if (view == View::Maps) {
    maps_ = new RowList(
        QStringLiteral("maps-list"), QStringLiteral("maps-rows"),
        {{"Started", style::kHistory.started_width, false, false, style::kHistory.muted},
         {"Map", 0, false, false, style::kHistory.muted},
         {"Ran for", style::kHistory.ran_for_width, true, false, style::kHistory.muted}});
    maps_->setFixedHeight(static_cast<int>(style::kHistory.maps_height));
    // The result tells the list whether the key was handled. The state moves the selected row and
    // then calls back through on_scroll_to() to bring it into view.
    maps_->on_key([this](std::string_view key) { return state_->navigate(key); });
    state_->on_scroll_to([this](std::size_t row) { maps_->scroll_to(row); });
    children({error_, maps_, build_footer()});
    return;
  }
  // The time column leads, and the columns that table_columns() gives for the view follow it.
  std::vector<Cell> header{
      {"Time", style::kHistory.time_width, false, false, style::kHistory.muted}};
  for (const auto& column : table_columns(view)) header.push_back(header_cell(column));
  table_ = new RowList(QStringLiteral("history-table"), QStringLiteral("history-table-rows"),
                       std::move(header));
  table_->setFixedSize(static_cast<int>(style::kHistory.table_width),
                       static_cast<int>(style::kHistory.table_height));
  table_->set_empty_text(QStringLiteral("No data"));
  table_->on_key([this](std::string_view key) { return state_->navigate(key); });
  state_->on_scroll_to([this](std::size_t row) { table_->scroll_to(row); });
  // Chart and table are both built now; render() shows one and hides the other, so switching the
  // form needs no new read.
  chart_ = new chart::TimeChart();
  children(
      {build_toolbar(), build_summary(), error_, chart_, table_, build_legend(), build_footer()});
}

QWidget* HistoryView::build_toolbar() {
  auto* bar = new QWidget;
  bar->setObjectName(QStringLiteral("history-toolbar"));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  auto* ranges =
      new OptionGroup(QStringLiteral("history-range"), QStringLiteral("Time range"), bar);
  for (std::size_t i = 0; i < ranges_.size(); ++i) {
    auto* b = new Button(QStringLiteral("history-range-%1").arg(i), ranges);
    // The click handler does not touch the button: the selected look follows when the state
    // notifies. Choosing the current range again does nothing, as set_range() returns early.
    b->label(QString::fromLatin1(kRanges[i].label))
        .accessible_role(QAccessible::RadioButton)
        .style(ButtonStyle::Ghost)
        .height(style::kHistory.option_height)
        .track_focus()
        .on_click([this, range = kRanges[i].range] { state_->set_range(range); });
    ranges->layout()->addWidget(b);
    ranges_[i] = b;
  }
  row->addWidget(ranges, 0, Qt::AlignVCenter);
  loading_ = text(QStringLiteral("history-loading"), 11, style::kHistory.muted, bar);
  // The wording never changes; render() just shows or hides it.
  loading_->set_text(QStringLiteral("Loading\u2026"));
  row->addWidget(loading_, 0, Qt::AlignVCenter);
  row->addStretch(1);
  auto* forms = new OptionGroup(QStringLiteral("history-view"), QStringLiteral("Show as"), bar);
  for (std::size_t i = 0; i < show_as_.size(); ++i) {
    auto* b = new Button(QStringLiteral("history-view-%1").arg(i), forms);
    // Index 0 casts to Chart and 1 to Table.
    b->label(QString::fromLatin1(kShowAs[i]))
        .accessible_role(QAccessible::RadioButton)
        .style(ButtonStyle::Ghost)
        .height(style::kHistory.option_height)
        .track_focus()
        .on_click([this, i] { state_->set_show_as(static_cast<ShowAs>(i)); });
    forms->layout()->addWidget(b);
    show_as_[i] = b;
  }
  row->addWidget(forms, 0, Qt::AlignVCenter);
  return bar;
}

QWidget* HistoryView::build_summary() {
  auto* summary = new QWidget;
  summary->setObjectName(QStringLiteral("history-summary"));
  auto* row = new QHBoxLayout(summary);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  const bool latency = state_->view() == View::Latency;
  const char* const latency_labels[3] = {"Average", "Lowest", "Highest"};
  const char* const players_labels[3] = {"Average players", "Peak", "Slots"};
  // Both arrays have the same type, so this binds to one of them without a copy. The order of the
  // labels must match the values that render() puts into the tiles.
  const auto& labels = latency ? latency_labels : players_labels;
  for (std::size_t i = 0; i < 3; ++i) {
    auto* tile = new QWidget(summary);
    tile->setObjectName(QStringLiteral("history-stat-%1").arg(i));
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* label = text(QString(), 11, style::kHistory.muted, tile);
    label->set_text(QString::fromLatin1(labels[i]));
    column->addWidget(label);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    tile_values_[i] =
        text(QStringLiteral("history-stat-value-%1").arg(i), 13, style::kHistory.figure, tile);
    // The constructor is given a size but no weight, so the semi-bold font is set afterwards.
    tile_values_[i]->setFont(kit::style::font(13, QFont::DemiBold));
    tile_captions_[i] =
        text(QStringLiteral("history-stat-caption-%1").arg(i), 11, style::kHistory.caption, tile);
    line->addWidget(tile_values_[i], 0, Qt::AlignBottom);
    line->addWidget(tile_captions_[i], 0, Qt::AlignBottom);
    line->addStretch(1);
    column->addLayout(line);
    row->addWidget(tile);
  }
  row->addStretch(1);
  return summary;
}

// The two bounds come from kFairMs and kPoorMs, so the wording follows when those change. The
// band, peak, average and slot colours are the constants that chart_props() uses in the readout,
// which keeps the key and the readout alike.
QWidget* HistoryView::build_legend() {
  auto* legend = new QWidget;
  legend->setObjectName(QStringLiteral("history-legend"));
  auto* row = new QHBoxLayout(legend);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  if (state_->view() == View::Latency) {
    row->addWidget(chart::key(true, colours::kGood,
                              QStringLiteral("Average: good < %1 ms").arg(kFairMs), legend));
    row->addWidget(
        chart::key(true, colours::kFair, QStringLiteral("fair < %1 ms").arg(kPoorMs), legend));
    row->addWidget(chart::key(true, colours::kPoor, QStringLiteral("poor"), legend));
    row->addWidget(
        chart::key(false, colours::kLatencyBand, QStringLiteral("Min\u2013max"), legend));
  } else {
    row->addWidget(
        chart::key(true, colours::kPlayersAverage, QStringLiteral("Average players"), legend));
    row->addWidget(
        chart::key(false, colours::kPlayersPeak, QStringLiteral("Peak players"), legend));
    row->addWidget(chart::key(true, colours::kSlots, QStringLiteral("Max slots"), legend));
  }
  row->addStretch(1);
  return legend;
}

QWidget* HistoryView::build_footer() {
  QString help;
  switch (state_->view()) {
    case View::Latency:
      help = QStringLiteral("%1 Ping is the A2S info round trip.").arg(kRetentionNote);
      break;
    case View::Players:
      help = QStringLiteral("%1 Player counts include bots.").arg(kRetentionNote);
      break;
    default:
      help = QStringLiteral(
          "A map runs until the next recorded change. Changes are seen by the 10-second refresh "
          "and by live logs, only while the app runs.");
  }
  auto* help_text = text(QStringLiteral("history-help"), 11, style::kHistory.muted, nullptr, true);
  help_text->set_text(help);
  help_text->setMinimumWidth(0);
  // Two lines: the footer row is as high as its first line otherwise.
  help_text->setMinimumHeight(2 * QFontMetrics(kit::style::font(11)).lineSpacing());
  auto* row = dialogs::footer(help_text);
  // The cast relies on dialogs::footer() installing a QHBoxLayout. The help text went in as the
  // row's first item, hence the index 0 for the stretch, which leaves the Close button at the
  // right.
  auto* layout = static_cast<QHBoxLayout*>(row->layout());
  layout->setStretch(0, 1);
  close_ = new Button(QStringLiteral("history-close"), row);
  close_->label(QStringLiteral("Close"))
      .style(ButtonStyle::Ghost)
      .height(24)
      .track_focus()
      .on_click([this] { close_dialog(); });
  layout->addWidget(close_, 0, Qt::AlignVCenter);
  return row;
}

// Valid once build() has run. Of chart and table it names the one on show, so the Tab key does not
// stop at a hidden widget; the caller must ask again after the form changes.
std::vector<ui::FocusHandle> HistoryView::focus_order() const {
  std::vector<ui::FocusHandle> order;
  if (state_->view() == View::Maps) {
    order.emplace_back(maps_);
  } else {
    for (auto* b : ranges_) order.emplace_back(b);
    for (auto* b : show_as_) order.emplace_back(b);
    if (state_->show_as() == ShowAs::Chart)
      order.emplace_back(chart_->plot());
    else
      order.emplace_back(table_);
  }
  order.emplace_back(close_);
  return order;
}

// Gathers what the chart draws and what it says: model, hovered bucket, spoken label and empty
// text. It reads the state without changing it, so it can be called on each render.
chart::ChartProps HistoryView::chart_props() const {
  const auto& s = *state_;
  const bool latency = s.view() == View::Latency;
  const auto& option = option_of(s.range());
  chart::ChartProps props;
  props.id = QStringLiteral("history-chart");
  props.model = s.chart();
  if (!props.model) {
    // The time is taken once so that both ends belong together. The empty day chart runs from end
    // - 86400 to end in steps of 300, which gives the axes their range before the first result.
    const std::int64_t end = s.now();
    props.model = std::make_shared<const chart::ChartModel>(chart::ChartModel::make(
        s.range(), end - option.window, end, option.step, {}, 1.0, s.split()));
  }
  props.hover = s.hover();
  const auto& series = s.series();
  const std::size_t points = series ? series->points.size() : 0;
  // The index is checked against the current points, since a stale or oversized one would read
  // past the end.
  if (s.hover() && *s.hover() < points) {
    const auto& point = series->points[*s.hover()];
    props.title = chart::bucket_label(point.t, step_of(series), s.split());
    if (latency) {
      // A bucket without an average means that no query was answered, so it gets a dash and no dot
      // on the line.
      if (point.ping_avg) {
        const Level level = level_of(*point.ping_avg);
        props.readout.push_back({ms_text(point.ping_avg),
                                 fmt::format("average \u00b7 {}", level_word(level)),
                                 chart::KeyKind::Line, level_colour(level)});
        props.dots.emplace_back(*point.ping_avg, level_colour(level));
      } else {
        props.readout.push_back({"\u2014", "no answer", chart::KeyKind::None, 0});
      }
      // Both bounds are needed for a span; they are rounded to whole milliseconds, so 20.4 and
      // 35.6 read as 20–36 ms.
      if (point.ping_min && point.ping_max) {
        props.readout.push_back(
            {fmt::format("{}\u2013{} ms", static_cast<std::int64_t>(std::round(*point.ping_min)),
                         static_cast<std::int64_t>(std::round(*point.ping_max))),
             "min\u2013max", chart::KeyKind::Area, colours::kLatencyBand});
      }
      props.readout.push_back({thousands(point.samples), point.samples == 1 ? "sample" : "samples",
                               chart::KeyKind::None, 0});
    } else {
      props.readout.push_back({players_text(point.players_avg), "average players",
                               chart::KeyKind::Line, colours::kPlayersAverage});
      props.readout.push_back(
          {count_text(point.players_max), "peak", chart::KeyKind::Area, colours::kPlayersPeak});
      // The slots entry is left out when the bucket has no slot count, instead of showing a dash.
      if (auto point_max = point_slots(point)) {
        props.readout.push_back(
            {std::to_string(*point_max), "slots", chart::KeyKind::Line, colours::kSlots});
      }
      if (point.players_max) props.dots.emplace_back(*point.players_max, colours::kPlayersPeak);
      if (point.players_avg) props.dots.emplace_back(*point.players_avg, colours::kPlayersAverage);
    }
  }
  const auto& sum = s.summary();
  // Tests the number of points and not the series, because a read that succeeded with no points
  // must also be spoken as "no data".
  if (points > 0 && latency) {
    props.label = ui::qtext(
        fmt::format("Latency, {}: average {} ({}), lowest {}, highest {}, {} points", option.spoken,
                    ms_text(sum.average), level_word(level_of(sum.average.value_or(0))),
                    ms_text(sum.lowest), ms_text(sum.highest), points));
  } else if (points > 0) {
    props.label = ui::qtext(fmt::format(
        "Players, {}: average {}, peak {}{}", option.spoken, players_text(sum.average),
        count_text(sum.peak ? std::optional<std::uint32_t>(sum.peak->second) : std::nullopt),
        sum.max_slots ? fmt::format(" of {} slots", *sum.max_slots) : std::string()));
  } else {
    props.label =
        ui::qtext(fmt::format("{}, {}: no data", latency ? "Latency" : "Players", option.spoken));
  }
  if (!series && s.loading())
    props.empty = QStringLiteral("Loading\u2026");
  else if (latency)
    props.empty = QStringLiteral("No latency recorded in this range yet");
  else
    props.empty = QStringLiteral("No player counts recorded in this range yet");
  // Marks a repeated read, during which the older series stays on the chart; the first read shows
  // the loading text instead.
  props.busy = series.has_value() && s.loading();
  // The chart keeps this callback, so it holds a weak pointer and does nothing once the view is
  // gone. A hover changes the state, which leads back here through render(); set_hover() ignores
  // an unchanged index, and that ends the round. The cast is needed because this method is const.
  props.on_hover = [weak = QPointer<HistoryView>(const_cast<HistoryView*>(this))](
                       std::optional<std::size_t> index) {
    if (weak) weak->state_->set_hover(index);
  };
  return props;
}

// Copies the whole state into the widgets on each notification, with no record of what changed.
void HistoryView::render() {
  // After closing, the widget may still wait for its deletion while a late result arrives.
  if (closed_) return;
  const auto& s = *state_;
  error_->set_text(s.error() ? ui::qtext(*s.error()) : QString());
  error_->setVisible(s.error().has_value());
  if (s.view() == View::Maps) {
    const std::size_t n = s.maps() ? s.maps()->size() : 0;
    maps_->set_label(QStringLiteral("%1 map changes, newest first").arg(n));
    maps_->set_empty_text(s.loading() ? QStringLiteral("Loading\u2026")
                                      : QStringLiteral("No map changes recorded yet"));
    // The list is given a count and a function for the rows from a to b, so texts are made for the
    // rows it asks for and not for up to 1000 at once.
    maps_->set_rows(
        n, [this](std::size_t a, std::size_t b) { return map_rows(*state_, a, b, state_->now()); });
    fields(focus_order());
    return;
  }
  for (std::size_t i = 0; i < ranges_.size(); ++i) {
    const bool selected = kRanges[i].range == s.range();
    // The selection is also written into the accessible name, for example "Time range: last 7 days
    // (selected)".
    ranges_[i]->selected(selected).accessible_label(
        QStringLiteral("Time range: %1%2")
            .arg(QString::fromLatin1(kRanges[i].spoken),
                 selected ? QStringLiteral(" (selected)") : QString()));
  }
  for (std::size_t i = 0; i < show_as_.size(); ++i) {
    const bool selected = static_cast<std::size_t>(s.show_as()) == i;
    show_as_[i]->selected(selected).accessible_label(
        QStringLiteral("Show as %1%2")
            .arg(QString::fromLatin1(kShowAs[i]).toLower(),
                 selected ? QStringLiteral(" (selected)") : QString()));
  }
  // Shown for a reload over existing data; on the first read the empty chart carries the loading
  // text.
  loading_->setVisible(s.loading() && s.series().has_value());

  const auto& sum = s.summary();
  // Same order as the labels in build_summary(): average, lowest, highest, or average, peak,
  // slots.
  std::array<QString, 3> values;
  std::array<QString, 3> captions;
  if (s.view() == View::Latency) {
    values = {ui::qtext(ms_text(sum.average)), ui::qtext(ms_text(sum.lowest)),
              ui::qtext(ms_text(sum.highest))};
    if (sum.average) captions[0] = QString::fromLatin1(level_word(level_of(*sum.average)));
  } else {
    values = {ui::qtext(players_text(sum.average)),
              ui::qtext(count_text(sum.peak ? std::optional<std::uint32_t>(sum.peak->second)
                                            : std::nullopt)),
              ui::qtext(count_text(sum.max_slots))};
    // The peak holds its bucket time first and the count second; the time becomes the caption
    // under the "Peak" label.
    if (sum.peak)
      captions[1] = ui::qtext(chart::bucket_label(sum.peak->first, step_of(s.series()), s.split()));
  }
  for (std::size_t i = 0; i < 3; ++i) {
    tile_values_[i]->set_text(values[i]);
    tile_captions_[i]->set_text(captions[i]);
    // An empty caption is hidden, so it takes no space beside the value.
    tile_captions_[i]->setVisible(!captions[i].isEmpty());
  }

  const bool as_table = s.show_as() == ShowAs::Table;
  chart_->setVisible(!as_table);
  table_->setVisible(as_table);
  // Just the form on show is filled, so a hidden chart is not rebuilt. It catches up at the
  // switch, since set_show_as() notifies and brings control back here.
  if (as_table) {
    const std::size_t n = s.series() ? s.series()->points.size() : 0;
    table_->set_label(QStringLiteral("%1 rows, newest first").arg(n));
    table_->set_rows(n,
                     [this](std::size_t a, std::size_t b) { return bucket_rows(*state_, a, b); });
  } else {
    chart_->set(chart_props());
  }
  // Registered again on each render, because switching between chart and table replaces one focus
  // stop.
  fields(focus_order());
}

QString HistoryView::error_text() const {
  // isHidden() reports an explicit hide, so the answer is right even while the dialog itself is
  // not on screen, where isVisible() would be false.
  return error_->isHidden() ? QString() : error_->text();
}

bool HistoryView::toolbar_loading() const {
  // The null test covers the map view, which has no toolbar.
  return loading_ && !loading_->isHidden();
}

std::vector<QString> HistoryView::tile_texts() const {
  std::vector<QString> out;
  for (std::size_t i = 0; i < 3; ++i) {
    // The map view builds no tiles and so yields an empty list.
    if (!tile_values_[i]) continue;
    QString t = tile_values_[i]->text();
    if (!tile_captions_[i]->text().isEmpty()) t += QLatin1Char(' ') + tile_captions_[i]->text();
    out.push_back(t);
  }
  return out;
}

void HistoryView::close_dialog() {
  if (closed_) return;
  // Set before publishing and closing: if either leads back here, the second call returns at once
  // and the event goes out a single time.
  closed_ = true;
  // Published before close(), which starts the deletion of this view and of events_ with it.
  events_.publish(DialogEvent{});
  close();
}

// The caller gets a pointer it does not own: the dialog deletes itself when closed, so a lasting
// reference should be a QPointer. The focus is set after show(), on the list for maps and on the
// first range button otherwise, because the map view has no toolbar.
HistoryView* open_history(QWidget* layer, View view, HistoryTarget target, Source source) {
  auto* dialog = new HistoryView(view, std::move(target), std::move(source), layer);
  dialog->show();
  if (view == View::Maps)
    dialog->maps_list()->setFocus(Qt::OtherFocusReason);
  else
    dialog->range_option(0)->setFocus(Qt::OtherFocusReason);
  return dialog;
}

}  // namespace dialogs::history
