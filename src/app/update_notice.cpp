/*
 * Shows the state of the app's own update as a small row of texts and buttons. Each change signal
 * of the shared update state runs rebuild(), which throws the old row away and builds a new one
 * for the current step, from an available release through download, check and install to restart
 * or failure. Clicks either dispatch a named action, call the update state directly or open a
 * link; the row itself changes only through the next rebuild. It hides when there is nothing to
 * show.
 */
#include "app/update_notice.h"

#include <fmt/format.h>
#include <QLabel>

#include "app/links.h"
#include "keys/actions.h"
#include "kit/button/button.h"
#include "kit/plain_label.h"
#include "kit/style/palette.h"
#include "state/update/update_state.h"
#include "ui/action.h"
#include "ui/global.h"
#include "ui/qtext.h"

namespace app {

namespace palette = kit::style::palette;
using state::update::UpdateState;

namespace {

// The availability test of the idle and manual rows.
bool available(const UpdateState& u) {
  const auto& latest = u.check().latest;
  // With checking turned off, an idle state shows a known release only if a check left a note.
  if (std::holds_alternative<state::update::Idle>(u.step()) && !u.check_enabled() &&
      u.check_note().kind == state::update::CheckNote::Kind::None) {
    return false;
  }
  // Dismissing hides one version: a later release has another version and shows again.
  return latest && u.newer(*latest) && u.check().dismissed != latest->version;
}

}  // namespace

UpdateNotice::UpdateNotice(std::function<std::vector<std::string>()> restart_closes,
                           QWidget* parent)
    : QWidget(parent), restart_closes_(std::move(restart_closes)) {
  setObjectName("update-notice");
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setSpacing(4);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Without a shared update state nothing is connected, and the rebuild below leaves the notice
  // empty and hidden.
  if (auto update = ui::Global<UpdateState>::handle()) {
    connect(update.get(), &UpdateState::changed, this, [this] { rebuild(); });
  }
  rebuild();
}

// A positive max_width caps the label in pixels and elides the text, with the whole of it in the
// tooltip; 0 or less shows it uncut.
QWidget* UpdateNotice::text(const QString& id, const QString& value, const QColor& color,
                            int max_width) {
  auto* label = kit::plain_label(id, color, 11, this);
  if (max_width > 0) {
    label->setToolTip(value);
    label->setText(QFontMetrics(label->font()).elidedText(value, Qt::ElideRight, max_width));
    label->setMaximumWidth(max_width);
  } else {
    label->setText(value);
  }
  return label;
}

QWidget* UpdateNotice::button(const QString& id, const QString& label, bool primary,
                              std::function<void()> click, const QString& tooltip) {
  auto* b = new kit::button::Button(id, this);
  b->label(label)
      .style(primary ? kit::button::ButtonStyle::Primary : kit::button::ButtonStyle::Ghost)
      .height(18)
      .on_click(std::move(click));
  if (!tooltip.isEmpty()) b->tooltip(tooltip);
  return b;
}

QWidget* UpdateNotice::hide_button(UpdateState& update) {
  auto* b = new kit::button::Button("update-dismiss", this);
  // The click handler does not own the update state, so it holds a QPointer, which turns null if
  // the state is destroyed first.
  QPointer<UpdateState> u(&update);
  // A glyph, not a caption: the button is as wide as the glyph and its narrow padding.
  b->glyph(QStringLiteral("\u00d7"))
      .style(kit::button::ButtonStyle::Ghost)
      .height(18)
      .accessible_label("Hide this update notice")
      .tooltip("Hide this update notice")
      .on_click([u] {
        if (u) u->dismiss();
      });
  return b;
}

void UpdateNotice::dispatch(std::string_view action) {
  ui::dispatch(this, action);
}

// For the caller to run when the answer of restart_closes_ may have changed. It rebuilds only
// while the row shows a restart button built from that answer, and only if the answer now differs.
void UpdateNotice::restart_closes_changed() {
  if (shown_closes_ && restart_closes_ && restart_closes_() != *shown_closes_) rebuild();
}

void UpdateNotice::rebuild() {
  // Cleared first, so it stays set only if this pass reaches the branch that shows the closing
  // list.
  shown_closes_.reset();
  while (auto* item = row_->takeAt(0)) {
    if (auto* w = item->widget()) {
      // deleteLater() leaves the old widget a child until the event loop runs. Hiding it and
      // clearing its name now keeps it off the screen and out of lookups by name, where a new
      // widget may carry the same id. Deleting at once would be wrong, as a click on that very
      // button can lead to this rebuild.
      w->hide();
      w->setObjectName(QString());
      w->deleteLater();
    }
    // takeAt() passes the layout item to the caller; the item does not own its widget.
    delete item;
  }
  auto update = ui::Global<UpdateState>::handle();
  std::vector<QWidget*> children;
  if (update) {
    UpdateState& u = *update;
    QPointer<UpdateState> weak(&u);
    const auto& step = u.step();
    using namespace state::update;
    if (std::holds_alternative<Idle>(step) || std::holds_alternative<Manual>(step)) {
      if (available(u)) {
        const auto latest = *u.check().latest;
        const QString version = ui::qtext(latest.version);
        // A reason means the update has to be fetched by hand; without one the app can install it
        // itself and offers the "Update" button.
        auto reason = u.manual_reason(latest);
        if (reason && latest.url.empty()) {
          // Nothing to open in a browser (no package for this system and no page): About
          // shows the release and its notes instead of a link that opens nothing.
          children.push_back(button("update-available",
                                    QString("Tarvik %1 is available").arg(version), false,
                                    [this] { dispatch(keys::OpenAbout::name); }));
        } else if (reason) {
          // The handler copies the address, because latest is a local that is gone by the time of
          // the click.
          children.push_back(button(
              "update-available", QString("Tarvik %1 is available \u2197").arg(version), false,
              [url = latest.url] { open_link(url); },
              QString("Tarvik %1 is available. Open the download in the browser\n%2")
                  .arg(version, ui::qtext(*reason))));
        } else {
          children.push_back(button("update-available",
                                    QString("Tarvik %1 is available").arg(version), false,
                                    [this] { dispatch(keys::OpenAbout::name); }));
          children.push_back(text("update-dot", QStringLiteral("\u00b7"), palette::kPlaceholder));
          children.push_back(button(
              "update-start", "Update", true, [this] { dispatch(keys::StartUpdate::name); },
              QString("Update to Tarvik %1").arg(version)));
        }
        children.push_back(hide_button(u));
      }
    } else if (auto* d = std::get_if<Downloading>(&step)) {
      children.push_back(text("update-progress",
                              ui::qtext(progress_text(d->version, d->done, d->total)),
                              palette::kLabel));
      children.push_back(button("update-cancel", "Cancel", false, [weak] {
        if (weak) weak->cancel_download();
      }));
    } else if (auto* v = std::get_if<Verifying>(&step)) {
      // Checking and installing show text alone: unlike the download, they offer no cancel here.
      children.push_back(text("update-checking",
                              QString("Checking %1\u2026").arg(ui::qtext(v->version)),
                              palette::kLabel));
    } else if (auto* i = std::get_if<Installing>(&step)) {
      children.push_back(text("update-installing",
                              QString("Installing %1\u2026").arg(ui::qtext(i->version)),
                              palette::kLabel));
    } else if (auto* f = std::get_if<Failed>(&step)) {
      // Error texts can be long, so this one is capped at 360 pixels.
      children.push_back(
          text("update-failed",
               QString("Update to %1 failed: %2").arg(ui::qtext(f->version), ui::qtext(f->error)),
               palette::kError, 360));
      children.push_back(button("update-retry", "Try again", false,
                                [this] { dispatch(keys::StartUpdate::name); }));
      const auto& latest = u.check().latest;
      // Offers the manual download only while the known release is still newer than the running
      // one.
      if (latest && u.newer(*latest)) {
        children.push_back(button("update-manual", QStringLiteral("Download \u2197"), false,
                                  [url = latest->url] { open_link(url); }));
      }
      children.push_back(hide_button(u));
    } else if (auto* r = std::get_if<Ready>(&step)) {
      const QString version = ui::qtext(r->staged.version);
      // A pending restart question comes before both other ready rows, so it also shows after
      // "Later" was chosen.
      if (u.restart_prompt()) {
        children.push_back(
            text("update-confirm", ui::qtext(*u.restart_prompt()), palette::kWarning));
        children.push_back(button("update-restart-anyway", "Restart anyway", true,
                                  [this] { dispatch(keys::ConfirmRestartToUpdate::name); }));
        children.push_back(button("update-restart-cancel", "Cancel", false, [weak] {
          if (weak) weak->cancel_restart();
        }));
      } else if (!r->later) {
        children.push_back(button("update-ready", QString("Tarvik %1 is ready").arg(version), false,
                                  [this] { dispatch(keys::OpenAbout::name); }));
        // With no callback the list is empty and the button reads just "Restart to update".
        const auto closes = restart_closes_ ? restart_closes_() : std::vector<std::string>{};
        // Stored even when empty, so that restart_closes_changed() notices the first entry to
        // appear.
        shown_closes_ = closes;
        QString label = "Restart to update";
        if (!closes.empty()) {
          std::string joined;
          // For example, "a" and "b" give "Restart to update (closes a, b)".
          for (const auto& c : closes) joined += (joined.empty() ? "" : ", ") + c;
          label = QString("Restart to update (closes %1)").arg(ui::qtext(joined));
        }
        children.push_back(button("update-restart", label, true,
                                  [this] { dispatch(keys::RestartToUpdate::name); }));
        children.push_back(button("update-later", "Later", false, [weak] {
          if (weak) weak->install_later();
        }));
      } else {
        // The row after "Later": it tells whether quitting will install the update. Its restart
        // button names no closing items, so shown_closes_ stays unset.
        const QString first = u.install_on_quit()
                                  ? QString("%1 installs when you quit").arg(version)
                                  : QString("%1 is ready").arg(version);
        children.push_back(button("update-ready-later", first, false,
                                  [this] { dispatch(keys::OpenAbout::name); }));
        children.push_back(button("update-restart", "Restart to update", false,
                                  [this] { dispatch(keys::RestartToUpdate::name); }));
      }
    }
  }
  // Widgets enter the row in the order they were collected above.
  for (auto* child : children) row_->addWidget(child, 0, Qt::AlignVCenter);
  // An empty notice is hidden, so it takes no room in the layout around it.
  setVisible(!children.empty());
  adjustSize();
}

}  // namespace app
