#pragma once

#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <string>

#include "kit/menu/context_menu.h"
#include "kit/modal/modal.h"
#include "kit/table/table.h"
#include "kit/table/table_delegate.h"
#include "panels/players/actions.h"
#include "panels/players/details_empty.h"
#include "panels/players/style.h"

namespace kit::empty_state {
class EmptyState;
}
namespace state::browser {
class Browser;
}
namespace state::details {
class DetailsState;
}

namespace panels::players {

class StatusLine;
class TextLine;

inline constexpr std::array<kit::table::Column, 6> kPlayerColumns{{
    {kit::table::ColumnWidth::Fixed(28), "#", "Number", kit::table::ColumnKind::Number, 0},
    {kit::table::ColumnWidth::Flex(), "Player Name", "Player Name", kit::table::ColumnKind::Text,
     1},
    {kit::table::ColumnWidth::Fixed(56), "Score", "Score", kit::table::ColumnKind::Number, 2},
    {kit::table::ColumnWidth::Fixed(72), "Time", "Time", kit::table::ColumnKind::Number, 3},
    {kit::table::ColumnWidth::Fixed(36), "ID", "User ID", kit::table::ColumnKind::Number,
     kit::table::kNoSort},
    {kit::table::ColumnWidth::Fixed(150), "Steam ID", "Steam ID", kit::table::ColumnKind::Text,
     kit::table::kNoSort},
}};

// Sends a command over the server's RCON session and hands back its reply or error.
using CommandRunner = std::function<void(const std::string& row_id, const std::string& command,
                                         std::function<void(CommandReply)> done)>;

// The Players tab: the selected server's players as a sortable table under the summary line,
// the empty states, the row menu of player actions and the confirmation of destructive
// commands. The details state owns the rows; the panel reads it and asks it to sort and select.
class PlayersPanel : public QWidget, public kit::table::TableDelegate {
  Q_OBJECT
 public:
  PlayersPanel(state::details::DetailsState* details, state::browser::Browser* browser,
               QWidget* parent = nullptr, const DetailsStyle& style = kDetails);
  ~PlayersPanel() override;

  // Re-reads the details state: empty state or table, summary, message.
  void render();

  // The player commands of commands.xml, loaded once and shared read-only.
  void set_commands(std::shared_ptr<const state::rcon::commands::Loaded> commands) {
    commands_ = std::move(commands);
  }
  // The selected server when a connected RCON session to it exists; asked as a menu opens.
  void set_connected_server(std::function<std::optional<ConnectedServer>()> probe) {
    connected_server_ = std::move(probe);
  }
  void set_runner(CommandRunner runner) { runner_ = std::move(runner); }
  // A chosen command: destructive ones wait for the confirmation, others run at once.
  void choose_action(std::string row_id, std::string address, std::string player,
                     std::string command, bool destructive);
  void confirm_pending();
  void cancel_pending();
  void run_command(std::string row_id, std::string command);

  kit::table::Table* table() const { return table_; }
  StatusLine* status_line() const { return status_; }
  TextLine* message_line() const { return message_line_; }
  const std::optional<ActionMessage>& message() const { return message_; }
  const std::optional<PendingAction>& pending() const { return pending_; }
  kit::modal::Modal* confirmation() const { return confirm_; }
  kit::menu::ContextMenu* row_menu() const { return row_menu_; }
  QWidget* empty_state_widget() const { return empty_; }
  void focus_table();

  // kit::table::TableDelegate
  std::string_view table_name() const override { return "players"; }
  std::string_view context_word() const override { return "PlayersTable"; }
  std::span<const kit::table::Column> columns() const override { return kPlayerColumns; }
  kit::table::ColumnWidths& widths() override { return widths_; }
  QString empty_title() const override { return QStringLiteral("No players online"); }
  void select_row(std::size_t row) override;
  kit::table::TableState& table_state() override { return table_state_; }
  std::vector<kit::table::CellContent> render_cells(std::size_t row, bool selected) const override;
  std::optional<std::size_t> selected_row() const override;
  void row_context_menu(QPointF position) override;
  std::pair<std::uint8_t, bool> sort() const override;
  void sort_by(std::uint8_t key) override;
  std::size_t row_count() const override;
  QString row_label(std::size_t row) const override;

 protected:
  // The lines above the table and its header with one row; below that the bottom panel
  // scrolls rather than squeezing them.
  QSize minimumSizeHint() const override;
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void open_confirmation();
  void close_confirmation();
  QString table_label() const;

  const DetailsStyle& s_;
  QPointer<state::details::DetailsState> details_;
  QPointer<state::browser::Browser> browser_;
  kit::table::ColumnWidths widths_{kPlayerColumns};
  kit::table::TableState table_state_;
  QWidget* content_ = nullptr;
  StatusLine* status_ = nullptr;
  TextLine* message_line_ = nullptr;
  kit::table::Table* table_ = nullptr;
  QPointer<QWidget> empty_;
  std::optional<DetailsEmpty> made_for_;
  std::shared_ptr<const state::rcon::commands::Loaded> commands_;
  std::function<std::optional<ConnectedServer>()> connected_server_;
  CommandRunner runner_;
  std::optional<PendingAction> pending_;
  std::optional<ActionMessage> message_;
  QPointer<kit::modal::Modal> confirm_;
  QPointer<kit::menu::ContextMenu> row_menu_;
  QPointF row_menu_at_;
};

}  // namespace panels::players
