/*
 * Runs the import dialog as a small state machine: state_ holds one of Idle, Loading, Failed,
 * Loaded or Imported, and redraw derives texts, visibility and focus order from it. load starts a
 * background read of the path in the field, apply_read stores its result, and import merges a
 * loaded list into the favourites. Each of them changes state_ first and calls redraw after it.
 * While a list is loaded, a change of the favourites also redraws, since the counts depend on
 * both.
 */
#include "dialogs/qt_import/qt_import_dialog.h"

#include <fmt/format.h>

#include <QApplication>
#include <QHBoxLayout>
#include <algorithm>

#include "core/text/utf8.h"
#include "dialogs/qt_import/plan.h"
#include "dialogs/qt_import/style.h"
#include "keys/actions.h"
#include "kit/button/button.h"
#include "kit/checkbox/checkbox.h"
#include "kit/select/select.h"
#include "kit/style/text.h"
#include "kit/text_input/text_input.h"
#include "kit/text_input/text_input_view.h"
#include "state/browser/browser.h"
#include "state/servers/server_list_state.h"
#include "ui/action.h"
#include "ui/background.h"
#include "ui/qtext.h"

namespace dialogs::qt_import {

namespace {

namespace S = style;
using kit::button::ButtonStyle;
using kit::text_input::TextInputEvent;

std::string count(std::uint64_t n, const char* one, const char* many) {
  return fmt::format("{} {}", thousands(n), n == 1 ? one : many);
}

state::servers::ServerListState& favorites(state::browser::Browser& browser) {
  return browser.list(persist::layout::SourceTab::Favorites);
}

// A row of `first` (which takes the free width when it wants it) and `second`.
QWidget* pair_row(QWidget* first, QWidget* second, float gap, bool second_last) {
  auto* row = new QWidget;
  row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(qRound(gap));
  // The stretch goes to the path field in the file row and to the note in the engine row, where
  // the select before it keeps its own width.
  layout->addWidget(first, second_last ? 1 : 0, Qt::AlignVCenter);
  layout->addWidget(second, second_last ? 0 : 1, Qt::AlignVCenter);
  return row;
}

}  // namespace

std::string summary_line(const qt_settings::QtSettings& settings,
                         const std::vector<model::server::Entry>& entries) {
  // Counted against the entries passed in, so the same settings give another number once the
  // favourites change.
  const std::uint64_t already = already_in_list(settings.servers, entries);
  const auto s = qt_settings::summarize(settings);
  return fmt::format("Found {} ({} with aliases, {} with notes, {}); {} already in your list.",
                     count(s.servers, "server", "servers"), s.with_alias, s.with_notes,
                     count(s.groups, "group", "groups"), already);
}

// The label counts new servers only. With none it stays a plain "Import", because the import may
// still fill in details of existing favourites.
std::string submit_label(std::uint64_t new_servers) {
  if (new_servers == 0) return "Import";
  return "Import " + count(new_servers, "server", "servers");
}

std::string skipped_text(std::uint64_t skipped) {
  return count(skipped, "entry", "entries") +
         " skipped (invalid address or duplicate in the Qt list).";
}

QtImportDialog::QtImportDialog(state::browser::Browser* browser, QWidget* layer)
    : DialogView(QStringLiteral("import-dialog"), QStringLiteral("Import from Qelmar"),
                 S::kQtImport.width, layer),
      browser_(browser) {
  // The located path only pre-fills the field. When nothing is found the field stays empty, and
  // the load at the end of the constructor turns that into the "not found" message.
  const auto located = qt_settings::locate_settings();
  path_input_ = new kit::text_input::TextInput("Path to the Qelmar settings.ini",
                                               "Path to the Qt app's settings.ini", this);
  if (located) path_input_->set_text(qlm_core::text::lossy(located->string()));
  // Index 0 is GoldSrc and is preselected; import reads any other index as Source, so the order of
  // these two names matters.
  engine_ = new kit::select::Select(QStringLiteral("Engine for the imported servers"),
                                    {"GoldSrc", "Source"}, 0, S::kQtImport.engine_width);
  path_input_->events().subscribe(this, [this](TextInputEvent e) {
    if (e == TextInputEvent::Submit) load();
  });
  // favorites dereferences the browser, so its uses here are guarded; browser_ is a QPointer and
  // turns null when the browser is destroyed.
  if (browser_) favorites(*browser_).mark_qt_import_offered();
  // Looked up once, when the dialog opens. The history button depends on this value, so a database
  // that appears later is not offered until the dialog is opened again.
  history_path_ = qt_settings::locate_history();

  read_ = new kit::button::Button(QStringLiteral("import-load"));
  read_->label(QStringLiteral("Read"))
      .style(ButtonStyle::Secondary)
      .height(S::kQtImport.button_height)
      .track_focus()
      .on_click([this] { load(); });
  auto* path_row =
      pair_row(new kit::text_input::TextInputView(path_input_), read_, S::kQtImport.read_gap, true);

  summary_ = status_block(QStringLiteral("import-summary"), S::kQtImport.plain);
  skipped_hint_ = hint(QString());
  skipped_hint_->setObjectName(QStringLiteral("import-skipped"));
  merge_hint_ = hint(QStringLiteral(
      "Servers already in the list keep their settings; only an empty alias, group or notes is "
      "filled in. Saved RCON passwords and the Steam API key are not imported."));
  const QFont note_font = S::kQtImport.note_font.qfont();
  auto* note = text_block(QStringLiteral("for the new servers (the Qt list has no engine)"),
                          S::kQtImport.note, false, &note_font);
  engine_row_ =
      field(QStringLiteral("Engine"), pair_row(engine_, note, S::kQtImport.engine_note_gap, false));
  hide_offline_ = new kit::checkbox::Checkbox(
      QStringLiteral("import-hide-offline"),
      QStringLiteral("Turn on Hide Offline (it was on in the Qt app)"), turn_on_hide_offline_);
  // The flag is the value import uses; the box is set from it again so that the two agree.
  hide_offline_->on_change([this](bool on) {
    turn_on_hide_offline_ = on;
    hide_offline_->set_checked(on);
    redraw();
  });

  status_ = status_line(QStringLiteral("import-status"), QString());
  auto* foot = status_footer(status_);
  cancel_ = new kit::button::Button(QStringLiteral("import-cancel"));
  cancel_->height(S::kQtImport.button_height).track_focus().on_click([this] { close_dialog(); });
  submit_ = new kit::button::Button(QStringLiteral("import-submit"));
  submit_->style(ButtonStyle::Primary)
      .height(S::kQtImport.button_height)
      .track_focus()
      .on_click([this] { import(); });
  history_ = new kit::button::Button(QStringLiteral("import-history"));
  history_->label(QStringLiteral("Import history\u2026"))
      .style(ButtonStyle::Primary)
      .tooltip(QStringLiteral("Import the ping, player and map history of the Qt app"))
      .height(S::kQtImport.button_height)
      .track_focus()
      .on_click([this] { ui::dispatch(history_, keys::ImportQtHistory::name); });
  for (auto* button : {cancel_, submit_, history_}) foot->layout()->addWidget(button);

  children({field(QStringLiteral("File"), path_row), summary_, skipped_hint_, merge_hint_,
            engine_row_, hide_offline_, foot});
  // Connected once the widgets exist, because redraw touches nearly all of them without null
  // checks. Passing this as the context ends the connection with the dialog.
  if (browser_) {
    // The summary counts what is in the favourites now.
    connect(&favorites(*browser_), &ui::Entity::changed, this, [this] {
      // In the other states the summary does not depend on the favourites, so their changes need
      // no redraw.
      if (std::holds_alternative<Loaded>(state_)) redraw();
    });
  }
  // This first redraw runs in Idle and hides the rows that need a loaded list before the dialog is
  // shown.
  redraw();
  show();
  load();
  path_input_->focus_handle().focus();
}

QtImportDialog::~QtImportDialog() = default;

void QtImportDialog::load() {
  if (closed()) return;
  const std::string path(qlm_core::text::trim(path_input_->text()));
  // Dropped before the path is checked, so that a read still running cannot later replace the
  // message for an empty path.
  task_.reset();
  if (path.empty()) {
    state_ = Failed{kNotFound};
    path_input_->mark_invalid();
    redraw();
    return;
  }
  state_ = Loading{};
  // A fresh object per read is what ties a result to its request: after a second click on Read,
  // the first read's owner is gone and only the newer result arrives.
  task_ = std::make_unique<QObject>();
  ui::background(
      task_.get(), [path] { return qt_settings::read(std::filesystem::path(path)); },
      [this](qlm_core::Result<qt_settings::QtSettings, std::string> result) {
        apply_read(std::move(result));
      });
  redraw();
}

void QtImportDialog::apply_read(qlm_core::Result<qt_settings::QtSettings, std::string> result) {
  // The dialog may have been closed while the file was being read.
  if (closed()) return;
  const bool ok = result.ok();
  if (ok) {
    state_ = Loaded{std::move(*result)};
  } else {
    state_ = Failed{"Could not read the file: " + result.error()};
  }
  // Also clears the mark left by an earlier failure once a read succeeds.
  path_input_->set_invalid(!ok);
  redraw();
}

void QtImportDialog::import() {
  auto* loaded = std::get_if<Loaded>(&state_);
  // Requiring Loaded makes a second call after a finished import do nothing, since the state is
  // then Imported. The settings have to be read again for another import.
  if (closed() || !browser_ || !loaded || loaded->settings.servers.empty()) return;
  const bool source = engine_->selected() != 0;
  // The flag starts as true even when the box is hidden, so the file's own setting must be tested
  // too; otherwise each import would turn Hide Offline on.
  const bool hide_offline = loaded->settings.hide_offline && turn_on_hide_offline_;
  auto& list = favorites(*browser_);
  auto plan = plan_import(loaded->settings.servers, source, list.list().entries());
  // state_ stays Loaded until both changes are made, so a redraw set off by the favourites still
  // finds valid settings, and `loaded` keeps pointing at them. Assigning Imported below ends that.
  const std::uint64_t filled = list.update_metas(plan.updates);
  // The messages use the numbers the list returns, not the sizes of the plan.
  const std::uint64_t added = list.add_entries(std::move(plan.new_entries)).size();
  if (hide_offline) browser_->set_hide_offline(true);
  state_ = Imported{import_message(added, filled)};
  redraw();
}

void QtImportDialog::redraw() {
  QString summary;
  QColor colour = S::kQtImport.plain;
  const auto* loaded = std::get_if<Loaded>(&state_);
  if (std::holds_alternative<Loading>(state_)) {
    summary = QStringLiteral("Reading\u2026");
    colour = S::kQtImport.loading;
  } else if (const auto* failed = std::get_if<Failed>(&state_)) {
    summary = ui::qtext(failed->message);
    colour = S::kQtImport.failed;
  } else if (const auto* imported = std::get_if<Imported>(&state_)) {
    summary = ui::qtext(imported->message);
    colour = S::kQtImport.imported;
  } else if (loaded && browser_) {
    summary = ui::qtext(summary_line(loaded->settings, favorites(*browser_).list().entries()));
  }
  set_status_text(summary_, summary, colour);

  const bool is_loaded = loaded != nullptr;
  const bool imported = std::holds_alternative<Imported>(state_);
  const bool offer_history = imported && history_path_.has_value();
  if (is_loaded) {
    const auto& settings = loaded->settings;
    const std::uint64_t already =
        browser_ ? already_in_list(settings.servers, favorites(*browser_).list().entries()) : 0;
    // With 5 servers in the file and 2 already in the list the button reads "Import 3 servers".
    // The cap keeps this unsigned subtraction from wrapping.
    const std::uint64_t fresh =
        settings.servers.size() - std::min<std::uint64_t>(already, settings.servers.size());
    set_status_text(skipped_hint_, ui::qtext(skipped_text(settings.skipped)));
    // The last argument follows import, which refuses an empty server list. It does not depend on
    // `fresh`, so a list of known servers can still be imported for its details.
    submit_->set_state(ui::qtext(submit_label(fresh)), ButtonStyle::Primary,
                       settings.servers.empty());
  }
  const bool show_skipped = is_loaded && loaded->settings.skipped > 0;
  const bool show_hide_box = is_loaded && loaded->settings.hide_offline;
  set_status_text(status_, is_loaded || imported
                               ? QString()
                               : QStringLiteral("The file is only read, never changed."));
  cancel_->set_state(imported ? QStringLiteral("Close") : QStringLiteral("Cancel"),
                     is_loaded ? ButtonStyle::Ghost : ButtonStyle::Secondary, false);

  // A focused button that goes away hands the focus to the one that takes its place.
  QWidget* focus = QApplication::focusWidget();
  // Worked out before anything is hidden, because Qt moves the focus away from a widget as it is
  // hidden and the question could no longer be answered afterwards.
  const bool lose_submit = focus == submit_ && !is_loaded;
  const bool lose_box = focus == hide_offline_ && !show_hide_box;
  const bool lose_engine = focus == engine_ && !is_loaded;
  const bool lose_history = focus == history_ && !offer_history;

  skipped_hint_->setVisible(show_skipped);
  merge_hint_->setVisible(is_loaded);
  engine_row_->setVisible(is_loaded);
  hide_offline_->setVisible(show_hide_box);
  submit_->setVisible(is_loaded);
  history_->setVisible(offer_history);

  // Built from the same conditions as the visibility above, so the focus order holds no hidden
  // control. A control added to the dialog needs an entry in both places.
  std::vector<ui::FocusHandle> order{path_input_->focus_handle(), ui::FocusHandle(read_)};
  if (is_loaded) order.emplace_back(engine_);
  if (show_hide_box) order.emplace_back(hide_offline_);
  order.emplace_back(cancel_);
  if (is_loaded) order.emplace_back(submit_);
  if (offer_history) order.emplace_back(history_);
  fields(std::move(order));

  // After an import the focus goes from the submit button to the history button if that is
  // offered, and otherwise to Cancel, which then reads "Close". Cancel is visible in every state,
  // so it also serves the other cases.
  if (lose_submit) (offer_history ? history_ : cancel_)->setFocus(Qt::OtherFocusReason);
  if (lose_box || lose_engine || lose_history) cancel_->setFocus(Qt::OtherFocusReason);
}

}  // namespace dialogs::qt_import
