/*
 * Draws the about dialog in two parts: the constructor lays out the fixed texts and the three
 * lasting buttons once, and render throws away and rebuilds the update section and the current
 * step's buttons. The update state's changed signal and a change of the link error both lead to
 * render, so it has to cope with being run again at any step. Clicks go the other way: update
 * commands are dispatched as named actions, except cancelling a download, which calls the update
 * state directly, and links go through open. Closing runs through close_dialog, which publishes
 * one DialogEvent before the widget goes away.
 */
#include "dialogs/about/about_dialog.h"

#include <QCoreApplication>
#include <QLabel>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include "app/links.h"
#include "icons/assets.h"
#include "keys/actions.h"
#include "kit/button/button.h"
#include "kit/flow_row/flow_row.h"
#include "kit/plain_label.h"
#include "kit/style/palette.h"
#include "services/update/version.h"
#include "state/update/update_state.h"
#include "ui/action.h"
#include "ui/global.h"
#include "ui/qtext.h"

namespace dialogs::about {

namespace palette = kit::style::palette;
using kit::button::Button;
using kit::button::ButtonStyle;
using state::update::UpdateState;

namespace {

constexpr int kWidth = 440;
constexpr int kNotesMaxHeight = 180;

}  // namespace

// Builds every lasting widget before the closing call to render, because render writes to the
// version line, the section, the button row and the check and close buttons without testing them
// for null.
AboutDialog::AboutDialog(QString app_version, QWidget* layer)
    : kit::modal::Modal(QStringLiteral("about"), QStringLiteral("About Tarvik"), layer),
      app_version_(std::move(app_version)) {
  setAttribute(Qt::WA_DeleteOnClose);
  width(kWidth);
  // The frame's close callback and the Close button share close_dialog, so both ways out publish
  // the event.
  on_close([this] { close_dialog(); });
  // Without a global update state update_ stays null, and render then shows "updates unavailable"
  // and no update section. The dialog is the connection's context object, so the connection ends
  // with it.
  if (auto update = ui::Global<UpdateState>::handle()) {
    update_ = update.get();
    connect(update.get(), &UpdateState::changed, this, [this] { render(); });
  }

  auto* body = new QWidget;
  auto* rows = new QVBoxLayout(body);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(10);
  version_line_ = line("about-version-line", {}, palette::kText);
  rows->addWidget(version_line_);
  rows->addWidget(line("about-description",
                       "A fast browser and remote console for Source and GoldSrc game servers, "
                       "made by Vantro.",
                       palette::kSecondary));
  auto* credits = new QWidget;
  auto* credit_rows = new QVBoxLayout(credits);
  credit_rows->setContentsMargins(0, 0, 0, 0);
  credit_rows->setSpacing(2);
  credit_rows->addWidget(line("about-credit-qelmar",
                              "Inspired by Qelmar, the desktop server browser, and its author.",
                              palette::kSecondary));
  credit_rows->addWidget(line("about-credit-data",
                              "Country data: ip-location-db (github.com/sapics/ip-location-db), "
                              "CC BY 4.0; flags: flag-icons, MIT.",
                              palette::kSecondary));
  credit_rows->addWidget(
      line("about-credit-steam",
           "Game icons and the VAC badge come from Steam and belong to their owners.",
           palette::kSecondary));
  rows->addWidget(credits);

  section_ = new QWidget;
  section_rows_ = new QVBoxLayout(section_);
  section_rows_->setContentsMargins(0, 0, 0, 0);
  section_rows_->setSpacing(4);
  rows->addWidget(section_);
  // One row of buttons, the step's between "Licences" and "Close"; it wraps onto a second
  // line when they do not all fit the dialog's width.
  button_row_ = new kit::flow_row::FlowRow(8);
  auto* button_row = button_row_;
  button_row->setObjectName("about-buttons");
  button_row->setContentsMargins(0, 4, 0, 0);
  // No label is set here: render switches it between "Check for updates" and "Checking…".
  check_ = new Button("about-check", button_row);
  check_->style(ButtonStyle::Ghost).height(24).track_focus();
  check_->on_click([this] { ui::dispatch(this, keys::CheckForUpdates::name); });
  licences_ = new Button("about-licences", button_row);
  licences_->label("Licences").style(ButtonStyle::Ghost).height(24).track_focus();
  licences_->on_click([this] {
    const QString file =
        QString::fromStdString((icons::assets_dir() / "THIRD_PARTY_NOTICES.txt").string());
    // Without a program for text files nothing would show: the dialog names the file.
    open(QUrl::fromLocalFile(file).toString().toStdString(),
         QString("Could not open the licences. They are in %1").arg(file));
  });
  close_ = new Button("about-close", button_row);
  close_->label("Close").style(ButtonStyle::Ghost).height(24).track_focus();
  close_->on_click([this] { close_dialog(); });
  rows->addWidget(button_row);
  child(body);
  render();
}

QLabel* AboutDialog::line(const QString& id, const QString& text, const QColor& colour) {
  auto* label = kit::plain_label(id, colour, 12);
  label->setText(text);
  label->setWordWrap(true);
  return label;
}

// Makes a button that lasts until the next render. It has no parent yet, as render moves it into
// the button row once it knows them all; the entry in step_buttons_ is what gets it deleted later.
// The look travels as an int because the header only forward-declares the button class.
Button* AboutDialog::step_button(const QString& id, const QString& label, int look,
                                 std::function<void()> click) {
  auto* b = new Button(id);
  b->label(label).style(static_cast<ButtonStyle>(look)).height(24).track_focus();
  b->on_click(std::move(click));
  step_buttons_.push_back(b);
  return b;
}

Button* AboutDialog::link_button(const services::update::Release& release,
                                 const QString& package_label) {
  // Callers must test for null: a release without an address gets no button.
  if (release.url.empty()) return nullptr;
  const bool package = release.package;
  return step_button(package ? "about-download" : "about-page",
                     package ? package_label : QString("Release page \u2197"), 1,
                     [this, url = release.url] { open(url); });
}

void AboutDialog::open(const std::string& url) {
  open(url, QString("Could not open %1 in a browser.").arg(ui::qtext(url)));
}

// Keeps the outcome of the last attempt in link_error_ and redraws only when it differs. A first
// failure shows its message, the same failure again changes nothing, and a later success stores
// the empty text, which takes the message away.
void AboutDialog::open(const std::string& url, const QString& failure) {
  const QString error = app::open_link(url) ? QString() : failure;
  if (error == link_error_) return;
  link_error_ = error;
  render();
}

void AboutDialog::render() {
  // Read before the old buttons are hidden, because hiding a widget takes the focus from it; the
  // end of this method hands it on.
  const bool had_focus = std::any_of(step_buttons_.begin(), step_buttons_.end(),
                                     [](QWidget* w) { return w->hasFocus(); });
  // Deletion is deferred because a click on one of these buttons can lead here through open, and
  // the button must outlive its own handler. Until the event loop deletes them, the old widgets
  // are hidden and nameless, so a search by object name finds only their successors.
  for (auto* w : step_buttons_) {
    w->hide();
    w->setObjectName(QString());
    w->deleteLater();
  }
  step_buttons_.clear();
  // takeAt hands over the layout item but not the widget in it, so the widget is disposed of
  // separately and the item deleted here.
  while (auto* item = section_rows_->takeAt(0)) {
    if (auto* w = item->widget()) {
      w->hide();
      w->setObjectName(QString());
      w->deleteLater();
    }
    delete item;
  }

  // Null when there was no update state at construction or when it has been destroyed since.
  UpdateState* u = update_.data();
  QString kind = "updates unavailable";
  if (u)
    kind =
        u->kind().manual() ? QString("updates installed by hand") : ui::qtext(u->kind().describe());
  version_line_->setText(QString("Version %1 \u00b7 %2").arg(app_version_, kind));

  // While a check is requested the button is disabled, so a second one cannot be started from
  // here.
  const bool pending = u && u->check_note().kind == state::update::CheckNote::Kind::Requested;
  check_->label(pending ? "Checking\u2026" : "Check for updates").disabled(pending);

  std::vector<QWidget*> buttons;
  if (u) {
    using namespace state::update;
    // Holds the latest release only when it is newer than the running one; the branches below and
    // the notes box rely on that.
    std::optional<services::update::Release> offered;
    if (u->check().latest && u->newer(*u->check().latest)) offered = u->check().latest;
    bool notes = false;
    const Step& step = u->step();
    // The cancel button can outlive the update state, so its handler tests this pointer at the
    // time of the click.
    QPointer<UpdateState> weak(u);
    // A step in progress, ready or failed wins over the offered release, whose own text and button
    // appear only when none of those steps applies. Each branch adds at least a status line.
    if (auto* d = std::get_if<Downloading>(&step)) {
      section_rows_->addWidget(line(
          "about-status", ui::qtext(progress_text(d->version, d->done, d->total)), palette::kText));
      buttons.push_back(step_button("about-cancel", "Cancel download", 1, [weak] {
        if (weak) weak->cancel_download();
      }));
    } else if (auto* v = std::get_if<Verifying>(&step)) {
      section_rows_->addWidget(line(
          "about-status", QString("Checking %1\u2026").arg(ui::qtext(v->version)), palette::kText));
    } else if (auto* r = std::get_if<Ready>(&step)) {
      section_rows_->addWidget(
          line("about-status",
               QString("Tarvik %1 is downloaded and checked.").arg(ui::qtext(r->staged.version)),
               palette::kText));
      // With a prompt set, the warning is shown and the button changes to "Restart anyway", which
      // dispatches the confirming action instead of the plain restart, so restarting then takes a
      // second, deliberate click.
      if (u->restart_prompt()) {
        section_rows_->addWidget(
            line("about-prompt", ui::qtext(*u->restart_prompt()), palette::kWarning));
      }
      if (u->install_on_quit()) {
        section_rows_->addWidget(
            line("about-on-quit", "Or it installs when you quit Tarvik.", palette::kSecondary));
      }
      if (u->restart_prompt()) {
        buttons.push_back(step_button("about-restart-anyway", "Restart anyway", 0, [this] {
          ui::dispatch(this, keys::ConfirmRestartToUpdate::name);
        }));
      } else {
        buttons.push_back(step_button("about-restart", "Restart to update", 0,
                                      [this] { ui::dispatch(this, keys::RestartToUpdate::name); }));
      }
      notes = true;
    } else if (auto* i = std::get_if<Installing>(&step)) {
      section_rows_->addWidget(line(
          "about-status", QString("Installing %1 and restarting\u2026").arg(ui::qtext(i->version)),
          palette::kText));
    } else if (auto* f = std::get_if<Failed>(&step)) {
      section_rows_->addWidget(line("about-status",
                                    QString("Updating to %1 failed: %2. Nothing was changed.")
                                        .arg(ui::qtext(f->version), ui::qtext(f->error)),
                                    palette::kError));
      buttons.push_back(step_button("about-retry", "Try again", 0,
                                    [this] { ui::dispatch(this, keys::StartUpdate::name); }));
      // A failed update still leaves a way by hand, provided a newer release is known and has an
      // address.
      if (offered) {
        if (auto* link = link_button(*offered, "Download manually \u2197")) buttons.push_back(link);
      }
    } else if (offered) {
      section_rows_->addWidget(
          line("about-status", QString("Tarvik %1 is available.").arg(ui::qtext(offered->version)),
               palette::kText));
      // A reason here means the program cannot update itself to this release: the reason is shown
      // and the button becomes a link, to the package or else to the release page.
      if (auto reason = u->manual_reason(*offered)) {
        section_rows_->addWidget(line("about-reason", ui::qtext(*reason), palette::kSecondary));
        const QString label = QString("Download %1 \u2197").arg(ui::qtext(offered->version));
        if (auto* link = link_button(*offered, label)) buttons.push_back(link);
      } else {
        buttons.push_back(step_button("about-update",
                                      QString("Update to %1").arg(ui::qtext(offered->version)), 1,
                                      [this] { ui::dispatch(this, keys::StartUpdate::name); }));
      }
      notes = true;
    } else {
      // Starts from the text for no result yet and overrides it by the kind of the last check;
      // only a failure changes the colour too.
      const auto& note = u->check_note();
      QString text = "No newer version known yet.";
      QColor colour = palette::kLabel;
      if (note.kind == CheckNote::Kind::Requested) text = "Checking for updates\u2026";
      if (note.kind == CheckNote::Kind::UpToDate) text = "Tarvik is up to date.";
      if (note.kind == CheckNote::Kind::Failed) {
        text = QString("The check failed: %1").arg(ui::qtext(note.error));
        colour = palette::kError;
      }
      section_rows_->addWidget(line("about-status", text, colour));
    }
    // Notes are shown for a ready or an offered update. They come from the offered release, so a
    // ready step without one shows none.
    if (notes && offered && offered->notes) {
      auto* box = new QScrollArea;
      box->setObjectName("about-notes");
      box->setFrameShape(QFrame::NoFrame);
      box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      box->setMaximumHeight(kNotesMaxHeight);
      box->setWidgetResizable(true);
      auto* inner = new QWidget;
      auto* lines = new QVBoxLayout(inner);
      lines->setContentsMargins(8, 8, 8, 8);
      lines->setSpacing(0);
      // One label for each line, so "a\nb" gives about-note-0 and about-note-1, and an empty line
      // keeps its place as an empty label. Beyond kNotesMaxHeight the box scrolls instead of
      // stretching the dialog.
      const QStringList pieces = ui::qtext(*offered->notes).split('\n');
      for (int n = 0; n < pieces.size(); ++n) {
        lines->addWidget(line(QString("about-note-%1").arg(n), pieces[n], palette::kLabel));
      }
      box->setWidget(inner);
      box->viewport()->setAutoFillBackground(false);
      inner->setAutoFillBackground(false);
      section_rows_->addWidget(box);
    }
  }
  // Outside the update block, since opening the licences can fail without any update state as
  // well.
  if (!link_error_.isEmpty()) {
    section_rows_->addWidget(line("about-link-error", link_error_, palette::kError));
  }
  // Empty only without an update state and without a link error; hidden, it then takes no space in
  // the layout.
  section_->setVisible(section_rows_->count() > 0);
  // The row places its buttons in the order of its children: the step's go before "Close".
  for (auto* b : buttons) b->setParent(button_row_);
  // A new parent puts a button at the end of its children, behind "Close"; raising "Close" moves
  // it to the end again. The order is then check, licences, step buttons, close.
  close_->raise();
  // Shown now rather than by the layout later, so the frame measures them.
  for (int i = 0; i < section_rows_->count(); ++i) {
    if (auto* w = section_rows_->itemAt(i)->widget()) w->show();
  }
  // Changing a widget's parent leaves it hidden, so the buttons need showing before the row is
  // laid out.
  for (auto* b : buttons) b->show();
  button_row_->relayout();

  // The frame sizes itself from the rows' heights for its width: those of the rows just
  // replaced are measured now, and the frame is sized again.
  section_->layout()->activate();
  section_->updateGeometry();
  button_row_->parentWidget()->updateGeometry();
  // Posted, so the frame handles it after this method has returned to the event loop; the queue
  // takes ownership of the event.
  QCoreApplication::postEvent(panel(), new QEvent(QEvent::LayoutRequest));

  // The Tab order follows the visible order and is set anew each time, as the previous one named
  // buttons that are about to be deleted.
  std::vector<ui::FocusHandle> order{ui::FocusHandle(check_), ui::FocusHandle(licences_)};
  for (auto* b : buttons) order.emplace_back(b);
  order.emplace_back(close_);
  fields(order);
  // Keyboard users keep their place when the step changes. Going from downloading to verifying
  // removes "Cancel download" and brings no new button, so the focus falls to "Close".
  if (had_focus) {
    if (buttons.empty()) {
      close_->setFocus(Qt::OtherFocusReason);
    } else {
      buttons.front()->setFocus(Qt::OtherFocusReason);
    }
  }
}

// The flag is set before publishing and closing, so a call that comes back here from either one
// returns at once. The event goes out first because closing also deletes the dialog.
void AboutDialog::close_dialog() {
  if (closed_) return;
  closed_ = true;
  events_.publish(DialogEvent{});
  close();
}

// The dialog deletes itself on closing, so the returned pointer must not be used after that.
AboutDialog* open_about(QWidget* layer, QString app_version) {
  auto* dialog = new AboutDialog(std::move(app_version), layer);
  dialog->show();
  dialog->findChild<Button*>("about-close")->setFocus(Qt::OtherFocusReason);
  return dialog;
}

}  // namespace dialogs::about
