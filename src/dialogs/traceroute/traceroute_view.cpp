/*
 * Shows a traceroute run as a modal with a name, subtitle, hop table, status line and buttons. The
 * buttons act on TracerouteDialog rather than on the widgets; its changed signal leads back to
 * render(), which redraws from the state. Hop rows are reused between snapshots, and build_rows()
 * adds missing ones in timed slices that a timer continues. Qt's own scrollbar is hidden but still
 * holds the scroll position, which sync_scrollbar() copies to the kit's visible one. Closing also
 * goes through the state, so the trace is stopped before the window goes.
 */
#include "dialogs/traceroute/traceroute_view.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "app/links.h"
#include "dialogs/settings/text.h"
#include "dialogs/traceroute/hop_row.h"
#include "dialogs/traceroute/style.h"
#include "kit/accessible.h"
#include "kit/button/button.h"
#include "kit/flow_row/flow_row.h"
#include "kit/scrollbar/scrollbar.h"
#include "ui/qtext.h"

namespace dialogs::traceroute {

namespace st = style;
using kit::button::Button;
using kit::button::ButtonStyle;
using settings::Text;

namespace {

// The scrolling column of hop rows, published as the list it is.
class HopList : public QScrollArea, public kit::AccessibleSource {
 public:
  HopList() { kit::install_accessibility(); }
  kit::A11y accessibility() const override {
    kit::A11y a;
    a.role = QAccessible::List;
    a.name = accessibleName();
    return a;
  }
};

// Building a row costs about a tenth of a millisecond: a long trace's rows beyond the first
// screenful are built a slice per frame rather than all in the snapshot that brings them.
constexpr double kFirstSliceMs = 1.0;
// At about a tenth of a millisecond per row this is some twenty rows per frame, and it leaves most
// of the 16 ms for painting and input.
constexpr double kLaterSliceMs = 2.0;
constexpr int kFrameMs = 16;

// The hop table's frame: a faint fill with a hairline border and rounded corners.
class TableFrame : public QWidget {
 public:
  explicit TableFrame(QWidget* parent = nullptr) : QWidget(parent) {
    setObjectName("traceroute-table");
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset puts the centre of a one-pixel line at 0.5, so it covers the outermost
    // pixel from 0 to 1 instead of being cut in half at the widget's edge.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                        int(st::kTraceroute.table_radius), int(st::kTraceroute.table_radius));
    p.fillPath(path, st::kTraceroute.table_fill);
    p.setPen(st::kTraceroute.table_border);
    p.drawPath(path);
  }
};

// One line that ends with "…" when it does not fit.
class NameLine : public Text {
 public:
  using Text::Text;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(font());
    p.setPen(color());
    p.setClipRect(rect());
    // Shortened at paint time to the current width, so text() keeps the full name and a wider line
    // shows more of it again.
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, width());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  }
};

}  // namespace

// The resolved address is added when it tells something new. A numeric address, with or without a
// port after it, already starts with the resolved text and is shown once; a host name gets the
// resolved address in brackets.
QString subtitle(const Run& run) {
  const QString method = run.basic == std::optional<bool>(true)
                             ? QString(" \u00b7 one pass with the system tool")
                             : QString();
  const QString address = ui::qtext(run.address);
  if (run.resolved) {
    const QString resolved = ui::qtext(run.resolved->to_string());
    if (!address.startsWith(resolved)) {
      // arg() with several arguments fills the markers in one pass, so a percent sign inside an
      // address, such as an IPv6 zone, is not taken for a marker.
      return QString("%1 (%2) \u00b7 from this computer%3").arg(address, resolved, method);
    }
  }
  return QString("%1 \u00b7 from this computer%2").arg(address, method);
}

TracerouteView::TracerouteView(Target target, std::shared_ptr<const icons::Icons> icons,
                               Source source, QWidget* layer)
    : kit::modal::Modal(QStringLiteral("traceroute"), QStringLiteral("Traceroute"), layer) {
  // Qt deletes the view once a close is accepted, so the pointer from open_traceroute() must not
  // be used after that.
  setAttribute(Qt::WA_DeleteOnClose);
  width(st::kTraceroute.width);
  on_close([this] { state_->close(); });

  auto* body = new QWidget;
  auto* rows = new QVBoxLayout(body);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(8);
  name_ = new NameLine("traceroute-name", st::kTraceroute.text_font.px, st::kTraceroute.name);
  subtitle_ =
      new Text("traceroute-subtitle", st::kTraceroute.text_font.px, st::kTraceroute.subtitle);
  rows->addWidget(name_);
  rows->addWidget(subtitle_);

  auto* table = new TableFrame;
  auto* table_rows = new QVBoxLayout(table);
  // One pixel on each side keeps the header and the list off the border that TableFrame draws.
  table_rows->setContentsMargins(1, 1, 1, 1);
  table_rows->setSpacing(0);
  header_ = new HopHeader;
  table_rows->addWidget(header_);
  list_ = new HopList;
  list_->setObjectName("traceroute-hops");
  list_->setAccessibleName("Hops");
  list_->setFrameShape(QFrame::NoFrame);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Hidden, Qt's scrollbar still keeps the value and range that the rest of this class reads and
  // sets.
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setWidgetResizable(true);
  list_->setMinimumHeight(int(st::kTraceroute.list_min));
  list_->setMaximumHeight(int(st::kTraceroute.list_max));
  list_->setFixedHeight(int(st::kTraceroute.list_min));
  rows_box_ = new QWidget;
  rows_box_->setAutoFillBackground(false);
  rows_layout_ = new QVBoxLayout(rows_box_);
  rows_layout_->setContentsMargins(0, 0, 0, 0);
  rows_layout_->setSpacing(0);
  // This stretch stays the last item: it takes up spare height, so a few rows sit at the top of
  // the list instead of spreading over it.
  rows_layout_->addStretch(1);
  list_->setWidget(rows_box_);
  // setWidget fills the rows' box; the table's own fill shows through instead.
  rows_box_->setAutoFillBackground(false);
  list_->setAutoFillBackground(false);
  list_->viewport()->setAutoFillBackground(false);
  table_rows->addWidget(list_);
  scroll_ = std::make_shared<kit::scrollbar::ScrollHandle>();
  grab_ = std::make_shared<float>(0);
  scrollbar_ = new kit::scrollbar::Scrollbar(QStringLiteral("traceroute-hops-scrollbar"), scroll_,
                                             grab_, 0, list_);
  // The kit's offset is negative when scrolled down: an offset of -40 becomes the value 40. Qt
  // emits valueChanged just for a changed value, so the two scrollbars do not keep setting each
  // other off.
  connect(scrollbar_, &kit::scrollbar::Scrollbar::scrolled, this, [this] {
    list_->verticalScrollBar()->setValue(static_cast<int>(-scroll_->offset().y()));
  });
  connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this] { sync_scrollbar(); });
  connect(list_->verticalScrollBar(), &QScrollBar::rangeChanged, this,
          [this] { sync_scrollbar(); });
  rows->addWidget(table);

  status_ = new Text("traceroute-status", st::kTraceroute.text_font.px,
                     st::colour(colours::kNeutral), true);
  status_->set_role(QAccessible::StatusBar);
  rows->addWidget(status_);

  // Buttons packed to the right end, on more lines when they do not fit on one.
  button_row_ = new kit::flow_row::FlowRow(int(st::kTraceroute.button_gap),
                                           kit::flow_row::FlowRow::Pack::End);
  auto* button_row = button_row_;
  button_row->setObjectName(QStringLiteral("traceroute-buttons"));
  button_row->setContentsMargins(0, int(st::kTraceroute.button_top), 0, 0);
  remote_ = new Button("traceroute-remote", button_row);
  remote_->label("Trace from vantro \u2197")
      .style(ButtonStyle::Ghost)
      .height(int(st::kTraceroute.button_height))
      .tooltip("Open vantro's looking glass in the browser, to trace from vantro's side")
      .track_focus();
  copy_ = new Button("traceroute-copy", button_row);
  copy_->style(ButtonStyle::Ghost).height(int(st::kTraceroute.button_height)).track_focus();
  again_ = new Button("traceroute-again", button_row);
  again_->style(ButtonStyle::Secondary).height(int(st::kTraceroute.button_height)).track_focus();
  close_ = new Button("traceroute-close", button_row);
  close_->label("Close")
      .style(ButtonStyle::Ghost)
      .height(int(st::kTraceroute.button_height))
      .track_focus();
  rows->addWidget(button_row);
  child(body);

  // The state starts its first run in its own constructor, before changed is connected below. The
  // render() at the end draws whatever that run has reached by then.
  state_ =
      std::make_unique<TracerouteDialog>(std::move(target), std::move(icons), std::move(source));
  remote_->on_click([this] { app::open_link(state_->status_base() + kLookingGlassLinkPath); });
  copy_->on_click([this] { state_->copy_report(); });
  again_->on_click([this] { state_->start(); });
  close_->on_click([this] { state_->close(); });
  // Single-shot, so that build_rows() decides after each slice whether another one is needed.
  more_rows_ = new QTimer(this);
  more_rows_->setSingleShot(true);
  more_rows_->setInterval(kFrameMs);
  connect(more_rows_, &QTimer::timeout, this, [this] { build_rows(kLaterSliceMs); });
  connect(state_.get(), &TracerouteDialog::changed, this, [this] { render(); });
  connect(state_.get(), &TracerouteDialog::close_requested, this, [this] { close_dialog(); });
  render();
}

// Members, state_ among them, are destroyed before QWidget's destructor deletes the child widgets.
// Left to that, the rows would outlive the state.
TracerouteView::~TracerouteView() {
  // The rows read the state while they are torn down.
  for (auto* r : rows_) delete r;
  rows_.clear();
}

// Not the order on screen: "Run again" comes first although it stands after the copy button. The
// remote button is listed just while it is offered, so focus cannot land on a hidden button.
std::vector<ui::FocusHandle> TracerouteView::focus_order() const {
  std::vector<ui::FocusHandle> order{ui::FocusHandle(again_), ui::FocusHandle(copy_)};
  if (state_->looking_glass()) order.emplace_back(remote_);
  order.emplace_back(close_);
  return order;
}

void TracerouteView::sync_scrollbar() {
  // Must equal the height render() gives the rows' box, or the kit's thumb and Qt's range would
  // disagree.
  const float content =
      static_cast<float>(state_->run().hops.size()) * int(st::kTraceroute.row_height);
  scroll_->set_offset(QPointF(0, -list_->verticalScrollBar()->value()));
  scroll_->layout(QRectF(QPointF(0, 0), QSizeF(list_->size())), content,
                  int(st::kTraceroute.row_height));
  scrollbar_->sync();
  // While the list scrolls, its scrollbar's track is kept clear: the rows end before it, and
  // the header's cells move with them so each stays over its column.
  const int track =
      kit::scrollbar::needed(*scroll_) ? static_cast<int>(kit::style::kScrollbar.track_width) : 0;
  // This runs at each scroll step; comparing first avoids a new layout when the track has neither
  // appeared nor gone.
  if (rows_layout_->contentsMargins().right() != track) {
    rows_layout_->setContentsMargins(0, 0, track, 0);
    header_->setContentsMargins(0, 0, track, 0);
    header_->update();
  }
}

void TracerouteView::render() {
  const Run& run = state_->run();
  name_->set_text(ui::qtext(run.name));
  subtitle_->set_text(subtitle(run));
  const Status status = dialogs::traceroute::status_text(run);
  status_->set_text(ui::qtext(status.text));
  status_->set_color(st::colour(status.colour));
  status_->setAccessibleName(ui::qtext(status.text));

  // Read before the rows and heights change, since a shorter range in between can pull the value
  // down. It is put back once the new height is set, and Qt limits it to the new range.
  const int scroll = list_->verticalScrollBar()->value();
  // Each snapshot replaces the table: rows are reused, extra ones dropped.
  while (rows_.size() > run.hops.size()) {
    auto* r = rows_.back();
    rows_.pop_back();
    // deleteLater() frees the row in a later turn of the event loop. Until then it is out of the
    // layout, hidden and nameless, so it takes no space and is not found by its object name.
    // Dropping from the end keeps each remaining row's index equal to its hop's.
    rows_layout_->removeWidget(r);
    r->hide();
    r->setObjectName(QString());
    r->deleteLater();
  }
  for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i]->set(*state_, i, run.hops[i]);
  build_rows(kFirstSliceMs);
  // Counts hops, not built rows, so the scroll range has its full length while rows are still
  // being added.
  const int wanted = static_cast<int>(run.hops.size()) * int(st::kTraceroute.row_height);
  // Rows keep their height; more of them than fit scroll.
  rows_box_->setMinimumHeight(wanted);
  list_->setFixedHeight(
      std::clamp(wanted, int(st::kTraceroute.list_min), int(st::kTraceroute.list_max)));
  list_->verticalScrollBar()->setValue(scroll);
  sync_scrollbar();

  const bool busy =
      run.phase.kind == Phase::Kind::LookingUp || run.phase.kind == Phase::Kind::Tracing;
  remote_->setVisible(state_->looking_glass());
  copy_->label(state_->copied() ? "Copied" : "Copy report").disabled(run.hops.empty());
  again_->label(busy ? "Tracing\u2026" : "Run again").disabled(busy);
  // The labels above change width and the remote button may come or go, so the buttons may need
  // different lines.
  button_row_->relayout();
  fields(focus_order());
}

// Brings rows_ up to the number of hops, oldest missing index first. The budget is checked just
// past the first screenful, so the visible part of an unscrolled list is complete at once,
// whatever it costs.
void TracerouteView::build_rows(double budget_ms) {
  const Run& run = state_->run();
  // The extra one covers a row cut off at the bottom edge: a list of 300 pixels with rows of 24
  // shows 12.5 of them, which gives 12 + 1 = 13.
  const std::size_t screenful =
      static_cast<std::size_t>(st::kTraceroute.list_max / st::kTraceroute.row_height) + 1;
  QElapsedTimer clock;
  clock.start();
  while (rows_.size() < run.hops.size()) {
    const std::size_t i = rows_.size();
    // The clock also runs during the first screenful. Thirteen new rows at 0.1 ms use up the first
    // slice of 1 ms, so the fourteenth waits for the timer.
    if (i >= screenful && static_cast<double>(clock.nsecsElapsed()) / 1e6 >= budget_ms) break;
    auto* row = static_cast<HopRow_*>(hop_row(*state_, i, run.hops[i]));
    // Index i is the place just before the closing stretch, as the rows fill 0 to i - 1.
    rows_layout_->insertWidget(static_cast<int>(i), row);
    rows_.push_back(row);
  }
  if (rows_.size() < run.hops.size()) {
    // Restarting an active timer would begin its 16 ms anew, and snapshots in quick succession
    // could then keep putting off the missing rows.
    if (!more_rows_->isActive()) more_rows_->start();
  } else {
    // A new snapshot may have fewer hops, so a slice that was still pending can have nothing left
    // to build.
    more_rows_->stop();
  }
}

QString TracerouteView::name_text() const {
  return name_->text();
}
QString TracerouteView::subtitle_text() const {
  return subtitle_->text();
}
QString TracerouteView::status_text() const {
  return status_->text();
}
QColor TracerouteView::status_colour() const {
  return status_->color();
}
std::vector<HopRow_*> TracerouteView::rows() const {
  return rows_;
}

void TracerouteView::close_dialog() {
  if (closed_) return;
  // Set before publishing and closing, so a close request that comes back during either returns at
  // once and listeners get a single event.
  closed_ = true;
  events_.publish(DialogEvent{});
  close();
}

TracerouteView* open_traceroute(QWidget* layer, Target target,
                                std::shared_ptr<const icons::Icons> icons, Source source) {
  auto* view = new TracerouteView(std::move(target), std::move(icons), std::move(source), layer);
  view->show();
  // While the first run is under way without hops, "Run again" and "Copy report" are disabled, but
  // Close can take the focus.
  view->close_button()->setFocus(Qt::OtherFocusReason);
  return view;
}

}  // namespace dialogs::traceroute
