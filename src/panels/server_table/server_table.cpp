/*
 * Presents the browser's active list through the kit's table, which calls back here for rows,
 * cells, selection and sorting. The list is asked for again on each call, and visible rows are
 * translated to entry indices through visible(). Selection changes are written to the list and
 * then announced through changed(), which leads back to a redraw by way of the owner when one is
 * set. Removing, editing, activating and resizing columns are published as events for others to
 * carry out, while connecting opens a Steam link directly. Scroll and focus state is kept per
 * source, column widths per column set.
 */
#include "panels/server_table/server_table.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "keys/actions.h"
#include "kit/menu/context_menu.h"
#include "model/server/address.h"
#include "panels/server_table/cells.h"
#include "panels/server_table/icons.h"
#include "panels/server_table/row_menu.h"
#include "ui/action.h"

namespace panels::server_table {

using persist::layout::SourceTab;

QString selection_description(keys::LabelStyle style) {
  const QString key =
      style == keys::LabelStyle::Glyphs ? QStringLiteral("Command") : QStringLiteral("Ctrl");
  // One arg() call fills both %1 places, giving for example "Ctrl-click" and "Ctrl-A".
  return QStringLiteral(
             "Multiple selection: Shift-click or %1-click, Shift with the arrow keys, %1-A for all")
      .arg(key);
}

void copy_selection(const model::list::ServerList& list) {
  QStringList lines;
  for (std::size_t index : list.selected_indices()) {
    lines << QString::fromStdString(list.entries()[index].address);
  }
  if (lines.isEmpty()) return;
  QGuiApplication::clipboard()->setText(lines.join('\n'));
}

ServerTable::ServerTable(ListAccess access, QWidget* parent)
    : QWidget(parent), access_(std::move(access)) {
  setObjectName("server-table");
  // The table receives this object as its delegate, and label() already reads access_, so access_
  // has to be initialised before this point.
  table_ = new kit::table::Table(*this, label(), this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(table_);
  // Keyboard focus given to this widget lands on the inner table.
  setFocusProxy(table_);
  if (access_.owner) ui::observe(access_.owner, this, [this] { list_changed(); });
  if (access_.on_browser_event) access_.on_browser_event(this, [this] { reveal_selection(); });
  // Icon pictures are read off the UI thread; the rows are drawn again once they are in.
  connect(picture_notices(), &ui::Entity::changed, this, [this] { table_->refresh(); });
  ui::on_action<keys::CopyAddress>(this, [this] { copy_selection(); });
  ui::on_action<keys::RemoveServer>(this, [this] { remove_selected(); });
  ui::on_action<keys::EditServer>(this, [this] { edit_focused(); });
  ui::on_action<keys::ConnectServer>(this, [this] { connect_focused(); });
}

ServerTable::~ServerTable() {
  // The menu is built on the window rather than on this widget, so it is deleted here; the
  // QPointer is null if it has already gone.
  if (row_menu_) delete row_menu_.data();
}

model::list::ServerList* ServerTable::list() const {
  return access_.active_list ? access_.active_list() : nullptr;
}

// The fallback relies on favorites() and show_master() asking access_.source themselves; calling
// this method from there would recurse without end.
SourceTab ServerTable::source() const {
  if (access_.source) return access_.source();
  if (favorites()) return SourceTab::Favorites;
  if (show_master()) return SourceTab::Masters;
  return SourceTab::History;
}

bool ServerTable::favorites() const {
  if (access_.favorites) return access_.favorites();
  return access_.source && access_.source() == SourceTab::Favorites;
}

bool ServerTable::show_master() const {
  if (access_.masters) return access_.masters();
  return access_.source && access_.source() == SourceTab::Masters;
}

// The names are indexed by the numeric value of SourceTab, so their order must follow that enum.
// Values of 3 and above read "History servers".
QString ServerTable::label() const {
  static const char* kNames[] = {"Favorites", "Internet", "Masters", "History"};
  const auto s = static_cast<std::size_t>(source());
  return QStringLiteral("%1 servers").arg(QLatin1String(kNames[std::min<std::size_t>(s, 3)]));
}

// Made on first use for each source's state; the handles all refer to the same table widget.
ui::FocusHandle ServerTable::focus_handle() {
  auto& state = table_state();
  if (!state.focus) state.focus = ui::FocusHandle(table_);
  return state.focus;
}

void ServerTable::focus() {
  focus_handle().focus(Qt::OtherFocusReason);
}

void ServerTable::list_changed() {
  table_->set_label(label());
  auto* l = list();
  // Completes the reveal that sort_by put off, once the list has no ordering pending or there is
  // no list left.
  if (reveal_when_shown_ && (!l || !l->view_pending())) {
    reveal_when_shown_ = false;
    reveal_selection();
  }
  table_->refresh();
}

// Takes one route: the list's own callback, else the owner, whose notification comes back through
// the observer to list_changed(), else list_changed() directly.
void ServerTable::changed() {
  if (access_.selection_changed) {
    access_.selection_changed();
  } else if (access_.owner) {
    access_.owner->notify();
  } else {
    list_changed();
  }
}

std::span<const kit::table::Column> ServerTable::columns() const {
  if (show_master()) return MASTER_COLUMNS;
  return COLUMNS;
}

QWidget* ServerTable::empty_state(QWidget* parent) {
  if (access_.empty_view) {
    QPointer<ServerTable> self(this);
    return access_.empty_view(parent, [self] {
      if (self) self->focus();
    });
  }
  return TableDelegate::empty_state(parent);
}

// One state per source, so each keeps its own scroll position; a source value past the end shares
// the last state.
kit::table::TableState& ServerTable::table_state() {
  return tables_[std::min<std::size_t>(static_cast<std::size_t>(source()), tables_.size() - 1)];
}

std::size_t ServerTable::row_count() const {
  auto* l = list();
  return l ? l->visible().size() : 0;
}

// Turns the focused entry's index into its visible row: with visible() = {4, 0, 2} and focus 2,
// the row is 2. Empty when the focused entry is not among the visible ones.
std::optional<std::size_t> ServerTable::selected_row() const {
  auto* l = list();
  if (!l || !l->selection().focus()) return std::nullopt;
  const std::size_t focus = *l->selection().focus();
  const auto& visible = l->visible();
  // Visible indices are unique, so a hint that still points at the entry is its row.
  if (focus_hint_ < visible.size() && visible[focus_hint_] == focus) return focus_hint_;
  // The hint is stale, so the whole order is searched and the result remembered for the next call.
  auto at = std::find(visible.begin(), visible.end(), focus);
  if (at == visible.end()) return std::nullopt;
  focus_hint_ = static_cast<std::size_t>(at - visible.begin());
  return focus_hint_;
}

bool ServerTable::row_selected(std::size_t row) const {
  auto* l = list();
  return l && row < l->visible().size() && l->selection().is_selected(l->visible()[row]);
}

bool ServerTable::row_focused(std::size_t row) const {
  auto* l = list();
  return l && row < l->visible().size() && l->selection().focus() &&
         *l->selection().focus() == l->visible()[row];
}

// A row past the end selects the last one: row 10 of 4 becomes row 3. An empty view leaves the
// selection as it was, but the change is still announced.
void ServerTable::select_row(std::size_t row) {
  auto* l = list();
  if (l && !l->visible().empty()) {
    row = std::min(row, l->visible().size() - 1);
    l->select_only(l->visible()[row]);
    focus_hint_ = row;
  }
  changed();
}

void ServerTable::extend_selection(std::size_t row, kit::table::ExtendMode mode) {
  auto* l = list();
  if (l) {
    row = l->visible().empty() ? 0 : std::min(row, l->visible().size() - 1);
    // Takes the visible position, unlike select_only and focus_entry, which take an entry index.
    // The cast requires ExtendMode to number its modes as the list does.
    l->extend_selection(row, static_cast<std::uint8_t>(mode));
  }
  changed();
}

void ServerTable::collapse_selection() {
  auto* l = list();
  // A focused entry that is not visible leaves the selection uncollapsed.
  if (l && selected_row()) l->collapse_selection();
  changed();
}

void ServerTable::select_all_rows() {
  auto* l = list();
  if (l) l->select_all_visible();
  changed();
}

// Unlike select_row, a row past the end is ignored rather than clamped.
void ServerTable::focus_row(std::size_t row) {
  auto* l = list();
  if (l && row < l->visible().size()) {
    l->focus_entry(l->visible()[row]);
    focus_hint_ = row;
  }
  changed();
}

void ServerTable::select_only(std::size_t position) {
  select_row(position);
  reveal_selection();
  table_->refresh();
}

// Modes above 2 are treated as 2, which keeps the cast within the expected range.
void ServerTable::select_row(std::size_t position, std::uint8_t mode) {
  extend_selection(position, static_cast<kit::table::ExtendMode>(std::min<std::uint8_t>(mode, 2)));
  reveal_selection();
  table_->refresh();
}

// Does nothing when the focused entry is missing or not visible; otherwise the scroll request goes
// to the current source's state.
void ServerTable::reveal_selection() {
  if (auto row = selected_row()) {
    table_state().scroll->request_scroll(*row);
    table_->refresh();
  }
}

std::pair<std::uint8_t, bool> ServerTable::sort() const {
  auto* l = list();
  if (!l) return {kit::table::kNoSort, false};
  return {static_cast<std::uint8_t>(l->sort_key()), l->descending()};
}

void ServerTable::sort_by(std::uint8_t key) {
  auto* l = list();
  if (!l || key > model::list::SortKey::Master) return;
  const model::list::SortKey sort_key(static_cast<model::list::SortKey::Value>(key));
  // A newly chosen key starts ascending, except Players, which starts descending. Choosing the
  // current key again flips it, so Players goes from descending to ascending.
  bool descending = sort_key == model::list::SortKey::Players;
  if (l->sort_key() == sort_key) descending = !l->descending();
  // With set_sort connected the browser applies the order; otherwise the list is sorted here and
  // the change has to be announced by hand.
  if (access_.set_sort) {
    access_.set_sort(descending, sort_key);
  } else {
    l->set_sort(sort_key, descending);
    changed();
  }
  // A large list is ordered in slices: its focused row is brought into view once it has
  // its new place.
  reveal_when_shown_ = l->view_pending();
  if (!reveal_when_shown_) reveal_selection();
  table_->refresh();
}

// The index refers to the column set now shown; unsortable columns and indices past the end are
// ignored.
void ServerTable::sort_by_column(std::size_t column) {
  const auto cols = columns();
  if (column < cols.size() && cols[column].sortable()) sort_by(cols[column].sort_key);
}

std::vector<kit::table::CellContent> ServerTable::render_cells(std::size_t row,
                                                               bool selected) const {
  auto* l = list();
  if (!l || row >= l->visible().size()) return {};
  return row_cells(l->rows()[l->visible()[row]], selected, show_master(), devicePixelRatioF(),
                   access_.game_icons.get());
}

std::optional<kit::table::CellText> ServerTable::cell_text(std::size_t row,
                                                           std::size_t column) const {
  auto* l = list();
  if (!l || row >= l->visible().size()) return std::nullopt;
  return row_cell_text(l->rows()[l->visible()[row]], column, show_master());
}

QString ServerTable::row_label(std::size_t row) const {
  auto* l = list();
  if (!l || row >= l->visible().size()) return {};
  const std::size_t i = l->visible()[row];
  // Entries, live data and countries are parallel lists sharing the entry index, so the visible
  // row is translated once for the three.
  const auto text = model::list::row_label(l->entries()[i], l->live()[i], l->countries()[i]);
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

void ServerTable::activate() {
  events_.publish(Activate{});
}

void ServerTable::columns_resized() {
  const bool master = show_master();
  auto& active = master ? widths_master_ : widths_;
  auto& other = master ? widths_ : widths_master_;
  // Only the Master width of the other table survives: the ten shared columns follow the one
  // just resized.
  auto merged = other.changed();
  for (const auto& column : COLUMNS) merged.erase(std::string(column.name));
  for (auto& [name, width] : active.changed()) merged[name] = width;
  widths_.restore(merged);
  widths_master_.restore(merged);
  events_.publish(ColumnsResized{std::move(merged)});
}

void ServerTable::reset_columns() {
  // Both resets run before the test; joining the calls with || would skip the second whenever the
  // first returned true.
  const bool a = widths_.reset();
  const bool b = widths_master_.reset();
  if (a || b) table_->refresh();
}

void ServerTable::restore_columns(const std::map<std::string, float>& saved) {
  widths_.restore(saved);
  widths_master_.restore(saved);
  table_->refresh();
}

void ServerTable::copy_selection() {
  // The qualified name is needed because the member function hides the free one.
  if (auto* l = list()) server_table::copy_selection(*l);
}

// Removes nothing itself: the ids of the selected favourites, demo rows left out, go out in a
// single event, and no event is sent when none remain.
void ServerTable::remove_selected() {
  auto* l = list();
  if (!l || !favorites()) return;
  Remove remove;
  for (std::size_t index : l->selected_indices()) {
    if (!l->entries()[index].demo) remove.ids.push_back(l->entries()[index].id);
  }
  if (!remove.ids.empty()) events_.publish(remove);
}

void ServerTable::edit_focused() {
  auto* l = list();
  if (!l || !l->selection().focus() || !favorites()) return;
  const auto& entry = l->entries()[*l->selection().focus()];
  if (entry.demo) return;
  events_.publish(Edit{entry.id});
}

void ServerTable::connect_focused() {
  auto* l = list();
  if (!l || !l->selection().focus()) return;
  // Held as a copy, so it remains valid if record_connect changes the list.
  const std::string address = l->entries()[*l->selection().focus()].address;
  auto parsed = model::server::parse_address(address);
  // An address that does not parse is neither opened nor recorded. The link uses the parsed form,
  // the record the entry's own text.
  if (!parsed) return;
  QDesktopServices::openUrl(QUrl(QString::fromStdString("steam://connect/" + *parsed)));
  if (access_.record_connect) access_.record_connect(address);
}

void ServerTable::row_context_menu(QPointF position) {
  auto items = row_menu_items(*this);
  // With no items to show, a menu that is already open is left alone; otherwise it is deleted
  // first, so one row menu exists at a time.
  if (!items) return;
  if (row_menu_) delete row_menu_.data();
  auto* menu = kit::menu::ContextMenu::build(window(), std::move(*items));
  row_menu_ = menu;
  row_menu_at_ = position;
  menu->show_at(position.toPoint());
  QPointer<kit::menu::ContextMenu> weak(menu);
  menu->dismissed().subscribe(this, [this, weak](const kit::menu::Dismiss&) {
    if (!weak) return;
    // Cleared just when it still points at this menu, so dismissing an old one does not lose track
    // of its successor.
    if (row_menu_ == weak) row_menu_ = nullptr;
    // Deletion is deferred because this runs inside the menu's own event.
    weak->deleteLater();
    focus();
    table_->refresh();
  });
}

void ServerTable::keyPressEvent(QKeyEvent* event) {
  // The keyboard's menu key, which the table passes up, opens the row menu as
  // table::ShowContextMenu does.
  if (event->key() == Qt::Key_Menu && event->modifiers() == Qt::NoModifier) {
    // Sent to the inner table by action name, so the key follows the same path as the bound
    // action; other keys go to the base class.
    ui::dispatch(table_, keys::ShowContextMenu::name);
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace panels::server_table
