/*
 * Shows the selected server's players in a table and runs RCON commands chosen from a row's menu.
 * Changes in the details state lead to render(), which either lets an empty state cover the
 * content or refreshes the status line, message line and table. A menu choice goes to
 * choose_action: a harmless command runs at once, while a destructive one is parked in pending_
 * until the confirmation calls confirm_pending or cancel_pending. The reply to a command lands in
 * message_, tagged with its server, and render() shows it while that server is selected. Menus,
 * dialogs and replies can outlast the panel, so their callbacks check a weak pointer.
 */
#include "panels/players/players_panel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "keys/actions.h"
#include "kit/button/button.h"
#include "kit/empty_state/empty_state.h"
#include "kit/modal/modal.h"
#include "kit/style/table.h"
#include "panels/players/status_line.h"
#include "state/browser/browser.h"
#include "state/details/details_state.h"
#include "ui/action.h"
#include "ui/qtext.h"

namespace panels::players {

namespace {

kit::table::CellContent cell(const std::string& text, QColor colour, float px, bool mono = false) {
  kit::table::CellContent c;
  c.text = ui::qtext(text);
  c.colour = colour;
  c.font_px = px;
  c.mono = mono;
  return c;
}

}  // namespace

PlayersPanel::PlayersPanel(state::details::DetailsState* details, state::browser::Browser* browser,
                           QWidget* parent, const DetailsStyle& style)
    : QWidget(parent), s_(style), details_(details), browser_(browser) {
  setObjectName("players-panel");
  setAccessibleName("Players");
  content_ = new QWidget(this);
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  status_ = new StatusLine("players-status", content_, s_);
  message_line_ = new TextLine("players-message", s_.message_font, content_);
  message_line_->padding(s_.message_padding);
  message_line_->hide();
  table_ = new kit::table::Table(*this, table_label(), content_);
  // Keeps room for the header and table_min_rows rows; minimumSizeHint passes this on to whoever
  // lays out the panel.
  table_->setMinimumHeight(
      qRound(kit::style::kTable.header_height + s_.table_min_rows * kit::style::kTable.row_height));
  column->addWidget(status_);
  column->addWidget(message_line_);
  column->addWidget(table_, 1);
  setFocusProxy(table_);

  ui::on_action<keys::CopyRow>(this, [this] {
    if (!details_) return;
    if (auto text = details_->players().copy_text()) {
      QGuiApplication::clipboard()->setText(ui::qtext(*text));
    }
  });
  if (details_) ui::observe(details_.data(), this, [this] { render(); });
  // The no-server states follow the list's focus and filters.
  if (browser_) {
    ui::observe(browser_.data(), this, [this] {
      // The list notifies often; only a change of the no-server case needs a render here.
      if (details_ && made_for_ != details_empty_case("players", *details_, *browser_)) {
        render();
      }
    });
  }
  // The observers report later changes, so the first state has to be drawn by hand.
  render();
}

// The menu and the confirmation are opened on the window, not on this panel, so they are deleted
// here. The pointers are null if either has already gone.
PlayersPanel::~PlayersPanel() {
  if (row_menu_) delete row_menu_.data();
  if (confirm_) delete confirm_.data();
}

QString PlayersPanel::table_label() const {
  return QStringLiteral("Players, %1 rows. Shift+F10 for actions.").arg(row_count());
}

void PlayersPanel::render() {
  if (!details_ || !browser_) return;
  const DetailsEmpty which = details_empty_case("players", *details_, *browser_);
  // While an empty state shows, the lines and the table below are left stale, as their container
  // is hidden. The case changing back to None brings the next render past this point.
  if (swap_empty("players", which, *details_, *browser_, this, content_, empty_, made_for_)) {
    return;
  }
  std::string summary = details_->players_summary();
  if (!details_->status_fresh()) summary += " · connect RCON for user and Steam IDs";
  std::optional<QString> error;
  if (details_->refresh_error()) error = ui::qtext(*details_->refresh_error());
  status_->set(ui::qtext(summary), error);
  // A command's result stays with the server it ran on.
  const bool own = message_ && details_->selected() && details_->selected()->id == message_->server;
  // With no message for the selected server the line keeps its old text but is hidden below.
  if (own) {
    message_line_->set(ui::qtext(message_->text), message_->ok ? s_.message_ok : s_.message_failed);
  }
  message_line_->setVisible(own);
  table_->set_label(table_label());
  table_->refresh();
}

void PlayersPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), s_.background);
}

// The content is sized by hand rather than by a layout of this panel, so its minimum has to be
// handed on explicitly.
QSize PlayersPanel::minimumSizeHint() const {
  return content_->minimumSizeHint();
}

bool PlayersPanel::event(QEvent* event) {
  // The column's lines came or went: whoever lays this panel out hears of it.
  if (event->type() == QEvent::LayoutRequest) updateGeometry();
  return QWidget::event(event);
}

void PlayersPanel::resizeEvent(QResizeEvent*) {
  content_->setGeometry(rect());
  if (empty_) empty_->setGeometry(rect());
}

void PlayersPanel::keyPressEvent(QKeyEvent* event) {
  // The keyboard's menu key opens the row menu like Shift+F10.
  if (event->key() == Qt::Key_Menu && event->modifiers() == Qt::NoModifier) {
    ui::dispatch(table_, keys::ShowContextMenu::name);
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void PlayersPanel::focus_table() {
  table_->setFocus(Qt::OtherFocusReason);
}

std::size_t PlayersPanel::row_count() const {
  return details_ ? details_->players().view().size() : 0;
}

std::optional<std::size_t> PlayersPanel::selected_row() const {
  return details_ ? details_->players().selected_position() : std::nullopt;
}

void PlayersPanel::select_row(std::size_t row) {
  if (details_) details_->select_player(row);
}

std::pair<std::uint8_t, bool> PlayersPanel::sort() const {
  if (!details_) return {kit::table::kNoSort, false};
  return {details_->players().sort_column(), details_->players().descending()};
}

void PlayersPanel::sort_by(std::uint8_t key) {
  if (!details_) return;
  details_->sort_players(key);
  // Sorting moves the selected player to another position, so the position is read after the sort
  // and the table scrolls to the new one.
  if (auto row = selected_row()) table_state_.scroll->request_scroll(*row);
  table_->refresh();
}

QString PlayersPanel::row_label(std::size_t row) const {
  if (!details_ || row >= row_count()) return {};
  const auto& t = details_->players();
  // A table row is a position in the view, which holds indexes into rows(). With a view of {2, 0,
  // 1}, table row 0 shows rows()[2]. The bounds check above has to come first.
  return ui::qtext(t.rows()[t.view()[row]].label);
}

// Builds one cell per entry of kPlayerColumns, in the same order; a column added there needs a
// cell at the same place here. A stale or out-of-range row gives no cells.
std::vector<kit::table::CellContent> PlayersPanel::render_cells(std::size_t row,
                                                                bool selected) const {
  if (!details_ || row >= row_count()) return {};
  const auto& t = details_->players();
  const auto& r = t.rows()[t.view()[row]];
  std::vector<kit::table::CellContent> cells;
  cells.reserve(kPlayerColumns.size());
  cells.push_back(cell(r.position_text, selected ? s_.dim : s_.hint, s_.cell_font.px));
  // A player without a name gets the display name in the dim colour, to set it apart from a real
  // name.
  cells.push_back(cell(r.display_name, r.name.empty() ? s_.dim : s_.bright, s_.name_font.px));
  cells.push_back(cell(r.score_text, s_.bright, s_.cell_font.px));
  cells.push_back(cell(r.time_text, s_.neutral, s_.cell_font.px));
  cells.push_back(cell(r.user_id_text, s_.dim, s_.cell_font.px));
  cells.push_back(
      cell(r.unique_id_text, r.steam_id ? s_.neutral : s_.hint, s_.cell_font.px, r.steam_id));
  return cells;
}

void PlayersPanel::row_context_menu(QPointF position) {
  if (!details_) return;
  // The menu acts on the selected row, not on the one under `position`, so the row must be
  // selected before this is called.
  const auto* row = details_->players().selected_row();
  if (!row) return;
  row_menu_at_ = position;
  // The width leaves room for the hints beside the disabled entries.
  MenuInputs inputs;
  inputs.commands = commands_;
  // Unnamed players do not count as sharing a name: two rows called "Ann" give a count of 2 and
  // set the flag, two empty names do not.
  inputs.name_shared = !row->name.empty() && details_->players().name_count(row->name) > 1;
  // Without a probe the server stays unset, which the menu treats as having no connected session.
  if (connected_server_) inputs.server = connected_server_();
  QPointer<PlayersPanel> self(this);
  inputs.choose = [self](ChosenAction action) {
    if (!self) return;
    self->choose_action(std::move(action.server_id), std::move(action.address),
                        std::move(action.player), std::move(action.command), action.destructive);
  };
  open_row_menu(this, player_menu_items(*row, inputs), position, s_.menu_width, row_menu_, [this] {
    // The dismissal arrives after the choice: a confirmation it opened keeps the focus.
    if (pending_ && confirm_) {
      pending_->cancel.focus(Qt::OtherFocusReason);
    } else {
      focus_table();
    }
    render();
  });
}

void PlayersPanel::choose_action(std::string row_id, std::string address, std::string player,
                                 std::string command, bool destructive) {
  if (!destructive) {
    run_command(std::move(row_id), std::move(command));
    return;
  }
  // An earlier confirmation is closed before its pending command is replaced, and pending_ is
  // filled before open_confirmation, which reads it.
  close_confirmation();
  pending_ = PendingAction{
      std::move(row_id), std::move(address), std::move(player), std::move(command), {}, {}};
  open_confirmation();
  render();
}

// Needs pending_ to be set, since it is dereferenced unchecked. The dialog's texts are copied from
// it, and the button handles are stored back into it so that the row menu's dismissal can return
// focus to Cancel.
void PlayersPanel::open_confirmation() {
  auto* modal = new kit::modal::Modal("confirm-player-action", "Run this command?");
  confirm_ = modal;
  modal->width(s_.confirm_width);
  auto* text = new TextLine("player-action-target", s_.confirm_text);
  text->set(
      QStringLiteral("For %1 on %2, over RCON:")
          .arg(ui::qtext(pending_->player.empty() ? std::string("(connecting)") : pending_->player),
               ui::qtext(pending_->address)),
      s_.neutral);
  auto* command = new TextLine("player-action-command", s_.confirm_command);
  command->boxed(s_.command_box, s_.command_padding);
  command->set(ui::qtext(pending_->command), s_.bright);
  auto* buttons = new QWidget;
  auto* row = new QHBoxLayout(buttons);
  row->setContentsMargins(0, 0, 0, 0);
  row->addStretch(1);
  QPointer<PlayersPanel> self(this);
  auto* cancel = new kit::button::Button("player-action-cancel", buttons);
  cancel->label("Cancel")
      .style(kit::button::ButtonStyle::Ghost)
      .height(s_.retry_height)
      .track_focus();
  cancel->on_click([self] {
    if (self) self->cancel_pending();
  });
  auto* run = new kit::button::Button("player-action-run", buttons);
  run->label("Run").style(kit::button::ButtonStyle::Danger).height(s_.retry_height).track_focus();
  run->on_click([self] {
    if (self) self->confirm_pending();
  });
  row->addWidget(cancel);
  row->addWidget(run);
  pending_->cancel = ui::FocusHandle(cancel);
  pending_->run = ui::FocusHandle(run);
  modal->fields({pending_->cancel, pending_->run});
  modal->child(text).child(command).child(buttons);
  // Closing the dialog itself counts as Cancel, so no command stays parked behind a closed dialog.
  modal->on_close([self] {
    if (self) self->cancel_pending();
  });
  modal->open(window());
  // Focus starts on Cancel, so from the keyboard Run has to be reached first.
  pending_->cancel.focus(Qt::OtherFocusReason);
}

void PlayersPanel::close_confirmation() {
  if (!confirm_) return;
  // The dialog's own buttons lead here, so it must survive until their click handler returns.
  // Clearing confirm_ at once keeps other code from taking the dying dialog for an open one.
  confirm_->hide();
  confirm_->deleteLater();
  confirm_ = nullptr;
}

void PlayersPanel::confirm_pending() {
  // Taken out first, so a second click cannot send it twice.
  auto pending = std::move(pending_);
  // Moving from an optional leaves it engaged with a moved-from value, so the reset is what really
  // empties it.
  pending_.reset();
  close_confirmation();
  if (pending) run_command(std::move(pending->row_id), std::move(pending->command));
  focus_table();
  render();
}

void PlayersPanel::cancel_pending() {
  pending_.reset();
  close_confirmation();
  focus_table();
  render();
}

void PlayersPanel::run_command(std::string row_id, std::string command) {
  QPointer<PlayersPanel> self(this);
  // The reply may come much later, so the command and server key are captured by value. Each reply
  // overwrites message_: of two commands in flight, the one answered last is shown.
  auto done = [self, command, row_id](CommandReply reply) {
    if (!self) return;
    self->message_ = command_message(command, reply);
    self->message_->server = row_id;
    self->render();
  };
  // A missing runner goes through the same callback as a failed reply, so the user sees the error
  // in the message line.
  if (!runner_) {
    done(CommandReply{false, "Not connected"});
    return;
  }
  runner_(row_id, command, std::move(done));
}

}  // namespace panels::players
