/*
 * Drives the import as a state machine: one variant, phase_, says what is going on, and redraw()
 * derives the texts, buttons and focus order from it. Reading scans the file in the background and
 * ends in Scanned or Failed. Importing hands the recorder a channel and a shared cancel flag; the
 * events that come back update the progress and finally set Done or Failed. A stopped import ends
 * in Done too, from where it can be continued with the last scan.
 */
#include "dialogs/qt_history/qt_history_dialog.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/runtime/channel.h"
#include "core/text/utf8.h"
#include "dialogs/qt_history/style.h"
#include "dialogs/qt_history/texts.h"
#include "dialogs/qt_settings/qt_settings.h"
#include "kit/button/button.h"
#include "kit/style/text.h"
#include "kit/text_input/text_input.h"
#include "kit/text_input/text_input_view.h"
#include "services/services.h"
#include "state/browser/browser.h"
#include "state/servers/server_list_state.h"
#include "ui/background.h"
#include "ui/qtext.h"

namespace dialogs::qt_history {

namespace {

namespace S = style;
namespace qt = qlm_core::history::qt;
using kit::button::ButtonStyle;
using kit::text_input::TextInputEvent;
using services::history::ImportEvent;
using services::history::ImportFailed;
using ScanResult = qlm_core::Result<qt::Scan, std::string>;

// A field holding only blanks comes out empty, which start_read() reports as not found.
std::string trimmed(const kit::text_input::TextInput& input) {
  return std::string(qlm_core::text::trim(input.text()));
}

}  // namespace

Backend Backend::from_services() {
  Backend backend;
  // Without services both pointers stay null, and the dialog opens with history off.
  if (!services::ServicesGlobal::has()) return backend;
  auto hub = services::services();
  backend.runtime = &hub->runtime();
  backend.recorder = hub->recorder();
  return backend;
}

ProgressBar::ProgressBar(QWidget* parent) : QWidget(parent) {
  kit::install_accessibility();
  setObjectName(QStringLiteral("history-import-progress"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(qRound(S::kQtHistory.bar_height));
}

void ProgressBar::set_fraction(float fraction) {
  fraction = std::clamp(fraction, 0.0f, 1.0f);
  // Compared after clamping, so 1.2 following 1.0 causes no repaint.
  if (fraction == fraction_) return;
  fraction_ = fraction;
  update();
}

QSize ProgressBar::sizeHint() const {
  return QSize(0, qRound(S::kQtHistory.bar_height));
}

kit::A11y ProgressBar::accessibility() const {
  kit::A11y a;
  a.role = QAccessible::ProgressBar;
  a.name = QStringLiteral("Import progress");
  // Rounded to a whole percent: 0.347 is read out as 35%.
  a.value = QString::number(std::lround(fraction_ * 100.0f)) + QLatin1Char('%');
  return a;
}

void ProgressBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The pen is centred on the outline, so the track is inset by half the border to keep the stroke
  // inside the widget.
  const QRectF track =
      QRectF(rect()).adjusted(S::kQtHistory.bar_border / 2, S::kQtHistory.bar_border / 2,
                              -S::kQtHistory.bar_border / 2, -S::kQtHistory.bar_border / 2);
  p.setPen(QPen(S::kQtHistory.bar_border_colour, S::kQtHistory.bar_border));
  p.setBrush(S::kQtHistory.bar_fill);
  p.drawRoundedRect(track, S::kQtHistory.bar_radius, S::kQtHistory.bar_radius);
  if (fraction_ <= 0) return;
  QRectF fill(rect());
  fill.setWidth(fill.width() * fraction_);
  p.setPen(Qt::NoPen);
  p.setBrush(S::kQtHistory.bar_done);
  // The horizontal radius is held to half the fill's width: a fill 4 pixels wide gets 2, so a
  // small fraction still has rounded ends.
  p.drawRoundedRect(fill, std::min<qreal>(S::kQtHistory.bar_radius, fill.width() / 2),
                    S::kQtHistory.bar_radius);
}

// events_ takes the runtime from backend_, which works because backend_ is declared first and so
// is already initialised.
QtHistoryDialog::QtHistoryDialog(state::browser::Browser* browser, QWidget* layer, Backend backend)
    : DialogView(QStringLiteral("history-import-dialog"),
                 QStringLiteral("Import history from Qelmar"), S::kQtHistory.width, layer),
      backend_(std::move(backend)),
      events_(this, backend_.runtime) {
  if (!backend_.date) backend_.date = local_date;
  const auto located = qt_settings::locate_history();
  path_input_ = new kit::text_input::TextInput("Path to the Qelmar qlm_analytics.db",
                                               "Path to the Qt app's qlm_analytics.db", this);
  if (located) path_input_->set_text(qlm_core::text::lossy(located->string()));
  path_input_->events().subscribe(this, [this](TextInputEvent e) {
    // Enter must not start a read during an import: start_read() would stop the event loop and
    // overwrite the Importing phase.
    if (e == TextInputEvent::Submit && !std::holds_alternative<Importing>(phase_)) start_read();
  });
  if (browser) browser->list(persist::layout::SourceTab::Favorites).mark_qt_history_offered();
  // Both are needed: the recorder performs the import and the runtime carries its events.
  history_on_ = backend_.recorder != nullptr && backend_.runtime != nullptr;
  on_close([this] { close(); });

  read_ = new kit::button::Button(QStringLiteral("history-import-read"));
  read_->label(QStringLiteral("Read"))
      .style(ButtonStyle::Secondary)
      .height(S::kQtHistory.button_height)
      .track_focus()
      .on_click([this] { start_read(); });
  auto* path_row = new QWidget;
  path_row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* path_layout = new QHBoxLayout(path_row);
  path_layout->setContentsMargins(0, 0, 0, 0);
  path_layout->setSpacing(qRound(S::kQtHistory.read_gap));
  path_layout->addWidget(new kit::text_input::TextInputView(path_input_), 1, Qt::AlignVCenter);
  path_layout->addWidget(read_, 0, Qt::AlignVCenter);

  // Wrapped, so that a long summary is never cut off; a status, read out as it changes.
  summary_ = status_block(QStringLiteral("history-import-summary"), S::kQtHistory.plain);
  detail_ = hint(QString());
  detail_->setObjectName(QStringLiteral("history-import-detail"));
  explain_ = hint(QString::fromUtf8(kExplain));
  explain_->setObjectName(QStringLiteral("history-import-explain"));

  progress_block_ = new QWidget;
  auto* progress_layout = new QVBoxLayout(progress_block_);
  progress_layout->setContentsMargins(0, 0, 0, 0);
  progress_layout->setSpacing(qRound(S::kQtHistory.progress_gap));
  bar_ = new ProgressBar;
  const QFont progress_font = S::kQtHistory.text_font.qfont();
  progress_text_ = text_block(QString(), S::kQtHistory.progress_text, false, &progress_font);
  progress_text_->setObjectName(QStringLiteral("history-import-progress-text"));
  progress_layout->addWidget(bar_);
  progress_layout->addWidget(progress_text_);

  auto* foot = footer(nullptr);
  static_cast<QHBoxLayout*>(foot->layout())->addStretch(1);
  close_ = new kit::button::Button(QStringLiteral("history-import-close"));
  // The action is chosen from the phase at the moment of the click, so the same button stops a
  // running import and otherwise closes the dialog.
  close_->height(S::kQtHistory.button_height).track_focus().on_click([this] {
    if (std::holds_alternative<Importing>(phase_)) {
      stop();
    } else {
      close();
    }
  });
  submit_ = new kit::button::Button(QStringLiteral("history-import-submit"));
  submit_->style(ButtonStyle::Primary)
      .height(S::kQtHistory.button_height)
      .track_focus()
      .on_click([this] { start_import(); });
  foot->layout()->addWidget(close_);
  foot->layout()->addWidget(submit_);

  children({field(QStringLiteral("File"), path_row), summary_, detail_, explain_, progress_block_,
            foot});
  // Needs all the widgets above to exist. Running it before show() hides the parts that do not
  // belong to the first phase.
  redraw();
  show();
  if (history_on_) start_read();
  path_input_->focus_handle().focus();
}

QtHistoryDialog::~QtHistoryDialog() = default;

void QtHistoryDialog::start_read() {
  if (closed()) return;
  const std::string path = trimmed(*path_input_);
  if (path.empty()) {
    phase_ = Failed{kNotFound};
    path_input_->mark_invalid();
    redraw();
    return;
  }
  phase_ = Reading{};
  // Ends the event loop of an earlier import, so its late events cannot replace the Reading phase.
  events_.stop();
  // If one file is still being scanned when another is read, the first result is dropped with its
  // old task object and cannot overwrite the second.
  task_ = std::make_unique<QObject>();
  // The range shown is the one the import takes, so both go by the recorder's clock.
  const std::int64_t now =
      backend_.recorder ? backend_.recorder->now() : services::history::unix_now();
  ui::background(
      task_.get(), [path, now] { return services::history::scan_qt(path, now); },
      [this](ScanResult result) { apply_scan_result(std::move(result)); });
  redraw();
}

void QtHistoryDialog::apply_scan_result(ScanResult result) {
  if (closed()) return;
  const bool ok = result.ok();
  if (ok) {
    // Kept apart from the phase because Done carries only statistics, and continuing a stopped
    // import needs the scan again. A failed read leaves the earlier scan here.
    last_scan_ = *result;
    phase_ = Scanned{*result};
  } else {
    phase_ = Failed{"Could not read the file: " + result.error()};
  }
  path_input_->set_invalid(!ok);
  redraw();
}

// Starts only from Scanned or from a Done that was stopped; in other phases no scan is chosen and
// the call does nothing.
void QtHistoryDialog::start_import() {
  if (closed()) return;
  std::optional<qt::Scan> scan;
  if (const auto* scanned = std::get_if<Scanned>(&phase_)) {
    scan = scanned->scan;
  } else if (const auto* done = std::get_if<Done>(&phase_); done && done->stats.stopped) {
    scan = last_scan_;
  }
  if (!scan || !history_on_) return;
  const std::string path = trimmed(*path_input_);
  // Each import gets a new flag. Reusing the one set by Stop would cancel the continued import as
  // well.
  cancel_ = std::make_shared<std::atomic<bool>>(false);
  phase_ = Importing{*scan, std::nullopt, false};
  auto [sender, receiver] = qlm_core::runtime::make_channel<ImportEvent>();
  backend_.recorder->import_qt(path, cancel_, std::move(sender));
  // From here on no pending scan result can replace the Importing phase.
  task_.reset();
  events_.stop();
  events_.start<ImportEvent>({
      .receiver = std::move(receiver),
      .period = std::chrono::milliseconds(0),
      .on_batch =
          [this](std::vector<ImportEvent> batch) {
            for (auto& event : batch) apply_import_event(std::move(event));
          },
      .last = [](const ImportEvent& e) { return !std::holds_alternative<qt::ImportProgress>(e); },
  });
  // redraw() hides the submit button, so the focus moves first to the button that is about to
  // become Stop.
  close_->setFocus(Qt::OtherFocusReason);
  redraw();
}

void QtHistoryDialog::apply_import_event(ImportEvent event) {
  if (auto* progress = std::get_if<qt::ImportProgress>(&event)) {
    auto* importing = std::get_if<Importing>(&phase_);
    // Progress that arrives outside the Importing phase is ignored, so it cannot revive an import
    // already shown as ended.
    if (!importing) return;
    importing->progress = *progress;
  } else if (auto* stats = std::get_if<qt::ImportStats>(&event)) {
    // A stopped import arrives here as well, marked in its statistics. The flag is released
    // because there is nothing left to cancel.
    phase_ = Done{*stats};
    cancel_.reset();
  } else {
    phase_ = Failed{"Import failed: " + std::get<ImportFailed>(event).text};
    cancel_.reset();
  }
  redraw();
}

void QtHistoryDialog::stop() {
  if (closed()) return;
  // This is only a request: the phase stays Importing, with Stop disabled, until the final event
  // arrives. The flag is atomic because the import reads it on another thread.
  if (cancel_) cancel_->exchange(true);
  if (auto* importing = std::get_if<Importing>(&phase_)) importing->stopping = true;
  redraw();
}

void QtHistoryDialog::close() {
  // Taking the flag out while setting it makes a repeated close harmless. After an import has
  // ended it is already null.
  if (auto flag = std::exchange(cancel_, nullptr)) flag->exchange(true);
  close_dialog();
}

// Must follow each change of phase_, as nothing else brings the widgets in line with it.
void QtHistoryDialog::redraw() {
  QString summary;
  QColor colour = S::kQtHistory.plain;
  std::visit(
      [&](const auto& p) {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, Reading>) {
          summary = QStringLiteral("Reading\u2026");
          colour = S::kQtHistory.reading;
        } else if constexpr (std::is_same_v<P, Failed>) {
          summary = ui::qtext(p.message);
          colour = S::kQtHistory.failed;
        } else if constexpr (std::is_same_v<P, Scanned>) {
          summary = ui::qtext(scan_summary(p.scan, backend_.date));
        } else if constexpr (std::is_same_v<P, Importing>) {
          // The three counts are added before the comparison, so 0 + 0 + 12 still shows the scan
          // summary; only a scan with no rows at all gets the continuing text.
          summary = p.scan.latency_rows + p.scan.player_rows + p.scan.map_rows != 0
                        ? ui::qtext(scan_summary(p.scan, backend_.date))
                        : QStringLiteral("Continuing the import\u2026");
        } else if constexpr (std::is_same_v<P, Done>) {
          summary = ui::qtext(result_summary(p.stats));
          colour = p.stats.stopped ? S::kQtHistory.stopped : S::kQtHistory.done;
        }
      },
      phase_);
  // Overrides whatever the phase chose above, since no import is possible without a recorder and
  // runtime.
  if (!history_on_) {
    summary = QString::fromUtf8(kHistoryOff);
    colour = S::kQtHistory.failed;
  }
  set_status_text(summary_, summary, colour);

  const auto* importing = std::get_if<Importing>(&phase_);
  const auto* done = std::get_if<Done>(&phase_);
  // Empty outside Done, which also hides the detail line below.
  const std::string detail = done ? result_detail(done->stats) : std::string();
  set_status_text(detail_, ui::qtext(detail));
  detail_->setVisible(!detail.empty());
  explain_->setVisible(std::holds_alternative<Scanned>(phase_));
  progress_block_->setVisible(importing != nullptr);
  if (importing) {
    auto [text, fraction] = progress_text(importing->progress, importing->stopping);
    // While stopping the bar keeps the last fraction it had.
    bar_->set_fraction(fraction);
    set_status_text(progress_text_, ui::qtext(text));
  }

  read_->set_state(QStringLiteral("Read"), ButtonStyle::Secondary,
                   importing != nullptr || !history_on_);
  if (importing) {
    // The object name follows the button's role, so a lookup by name finds Stop only during an
    // import.
    close_->setObjectName(QStringLiteral("history-import-stop"));
    close_->set_state(QStringLiteral("Stop"), ButtonStyle::Secondary, importing->stopping);
  } else {
    close_->setObjectName(QStringLiteral("history-import-close"));
    close_->set_state(done ? QStringLiteral("Close") : QStringLiteral("Cancel"),
                      ButtonStyle::Secondary, false);
  }
  // The same two cases that start_import() accepts; the two conditions must be changed together.
  const bool offer_submit =
      std::holds_alternative<Scanned>(phase_) || (done && done->stats.stopped);
  submit_->set_state(done ? QStringLiteral("Continue import") : QStringLiteral("Import history"),
                     ButtonStyle::Primary, false);
  // Moves the focus before hiding, because Qt would otherwise pass it from a hidden widget to one
  // of its own choosing.
  if (!offer_submit && submit_->hasFocus()) close_->setFocus(Qt::OtherFocusReason);
  submit_->setVisible(offer_submit);

  std::vector<ui::FocusHandle> order{path_input_->focus_handle(), ui::FocusHandle(read_),
                                     ui::FocusHandle(close_)};
  // The submit button joins the focus order only while it is shown.
  if (offer_submit) order.emplace_back(submit_);
  fields(std::move(order));
}

}  // namespace dialogs::qt_history
