#include "panels/server_table/server_table.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QUrl>
#include <algorithm>

#include "keys/actions.h"
#include "kit/style/palette.h"
#include "model/server/address.h"
#include "panels/server_table/cells.h"
#include "panels/server_table/icons.h"
#include "ui/action.h"
#include "ui/key_context.h"

namespace panels::server_table {

namespace palette = kit::style::palette;

ServerTable::ServerTable(ListAccess access, QWidget* parent)
    : QAbstractScrollArea(parent), access_(std::move(access)) {
  setObjectName("servers");
  ui::set_key_context(this, "ServerList VirtualTable");
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setFocusProxy(nullptr);
  setFocusProxy(viewport());
  viewport()->setFocusPolicy(Qt::StrongFocus);
  viewport()->setObjectName("servers-rows");
  verticalScrollBar()->setSingleStep(kRowHeight);
  // A thin dark bar until the kit's overlay scrollbar takes its place.
  verticalScrollBar()->setStyleSheet(
      "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
      "QScrollBar::handle:vertical { background: rgba(255,255,255,0.18); border-radius: 3px;"
      " min-height: 24px; margin: 1px; }"
      "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
      "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }");
  if (access_.owner) {
    ui::observe(access_.owner, this, [this] { list_changed(); });
  }
  ui::on_action<keys::CopyAddress>(this, [this] { copy_selection(); });
  ui::on_action<keys::RemoveServer>(this, [this] { remove_selected(); });
  ui::on_action<keys::EditServer>(this, [this] { edit_focused(); });
  ui::on_action<keys::ConnectServer>(this, [this] { connect_focused(); });
  ui::on_action<keys::SelectNext>(this, [this] { move_focus(Qt::Key_Down); });
  ui::on_action<keys::SelectPrev>(this, [this] { move_focus(Qt::Key_Up); });
  ui::on_action<keys::SelectPageDown>(this, [this] { move_focus(Qt::Key_PageDown); });
  ui::on_action<keys::SelectPageUp>(this, [this] { move_focus(Qt::Key_PageUp); });
  ui::on_action<keys::SelectFirst>(this, [this] { move_focus(Qt::Key_Home); });
  ui::on_action<keys::SelectLast>(this, [this] { move_focus(Qt::Key_End); });
  ui::on_action<keys::Activate>(this, [this] { events_.publish(Activate{}); });
  list_changed();
}

model::list::ServerList* ServerTable::list() const {
  return access_.active_list ? access_.active_list() : nullptr;
}

bool ServerTable::show_master() const { return access_.masters && access_.masters(); }

std::size_t ServerTable::row_count() const {
  auto* l = list();
  return l ? l->visible.size() : 0;
}

void ServerTable::list_changed() {
  const int body = std::max(0, viewport()->height() - kHeaderHeight);
  const int total = static_cast<int>(std::min<std::size_t>(row_count() * kRowHeight, INT32_MAX));
  verticalScrollBar()->setPageStep(body);
  verticalScrollBar()->setRange(0, std::max(0, total - body));
  viewport()->update();
}

void ServerTable::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  list_changed();
}

std::vector<std::pair<int, int>> ServerTable::column_spans() const {
  const std::size_t n = column_count();
  int fixed = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!MASTER_COLUMNS[i].fill) fixed += static_cast<int>(MASTER_COLUMNS[i].width);
  }
  const int fill = std::max(80, viewport()->width() - fixed);
  std::vector<std::pair<int, int>> spans;
  int x = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const int w = MASTER_COLUMNS[i].fill ? fill : static_cast<int>(MASTER_COLUMNS[i].width);
    spans.emplace_back(x, w);
    x += w;
  }
  return spans;
}

QRect ServerTable::row_rect(std::size_t position) const {
  const long y = kHeaderHeight + static_cast<long>(position) * kRowHeight -
                 verticalScrollBar()->value();
  return QRect(0, static_cast<int>(y), viewport()->width(), kRowHeight);
}

std::optional<std::size_t> ServerTable::position_at(int y) const {
  if (y < kHeaderHeight) return std::nullopt;
  const long offset = y - kHeaderHeight + verticalScrollBar()->value();
  const auto position = static_cast<std::size_t>(offset / kRowHeight);
  if (position >= row_count()) return std::nullopt;
  return position;
}

void ServerTable::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(), palette::kWindow);
  const auto spans = column_spans();
  auto* l = list();
  if (l && !l->visible.empty()) {
    const int scroll = verticalScrollBar()->value();
    const std::size_t first = static_cast<std::size_t>(scroll / kRowHeight);
    const int body = viewport()->height() - kHeaderHeight;
    const std::size_t last =
        std::min(l->visible.size(), first + static_cast<std::size_t>(body / kRowHeight) + 2);
    painter.save();
    painter.setClipRect(0, kHeaderHeight, viewport()->width(), body);
    const bool marks_focus = l->selection.count >= 2;
    for (std::size_t p = first; p < last; ++p) {
      const std::size_t index = l->visible[p];
      const bool selected = l->selection.is_selected(index);
      const bool focused = marks_focus && l->selection.focus == index;
      paint_row(painter, l->rows[index], row_rect(p), selected, focused, spans);
    }
    painter.restore();
  }
  // Header above the rows.
  QRect header(0, 0, viewport()->width(), kHeaderHeight);
  painter.fillRect(header, palette::kWindow);
  painter.fillRect(QRect(0, kHeaderHeight - 1, header.width(), 1), palette::kHairline);
  QFont font(palette::kSans);
  font.setPixelSize(12);
  font.setWeight(QFont::Medium);
  painter.setFont(font);
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const Column& column = MASTER_COLUMNS[i];
    if (!*column.header) continue;
    QRect cell(spans[i].first + 6, 0, spans[i].second - 12, kHeaderHeight);
    QString text = QString::fromUtf8(column.header);
    if (l && column.sort_key == static_cast<std::uint8_t>(l->sort_key)) {
      text += l->descending ? QStringLiteral(" ↓") : QStringLiteral(" ↑");
      painter.setPen(palette::kText);
    } else {
      painter.setPen(palette::kPlaceholder);
    }
    painter.drawText(cell, Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(text, Qt::ElideRight, cell.width()));
  }
}

void ServerTable::paint_row(QPainter& painter, const model::list::Row& row, const QRect& rect,
                            bool selected, bool focused,
                            const std::vector<std::pair<int, int>>& spans) {
  if (selected) painter.fillRect(rect, palette::kRaised);
  if (focused) {
    painter.setPen(palette::kSecondary);
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
  }
  QFont font(palette::kSans);
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const QRect cell(rect.left() + spans[i].first, rect.top(), spans[i].second, rect.height());
    const Column& column = MASTER_COLUMNS[i];
    if (column.kind == ColumnKind::Icon) {
      painter.save();
      painter.setOpacity(icon_opacity(row));
      const QColor tint = secondary_color(selected);
      const QPoint centre = cell.center();
      if (i == 1 && row.secure) {
        paint_vac_shield(painter, QRectF(centre.x() - 7, centre.y() - 7, 14, 14), tint);
      } else if (i == 3 && row.flag && !row.flag->isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(centre.x() - 8, centre.y() - 5.5, 16, 11), *row.flag);
      } else if (i == 4 && row.password) {
        paint_lock(painter, QRectF(centre.x() - 6, centre.y() - 6, 12, 12), tint);
      }
      // The game icon cell stays empty until game icons are cached.
      painter.restore();
      continue;
    }
    const TextLook look = text_look(row, i, selected);
    font.setPixelSize(static_cast<int>(look.size + 0.5f));
    font.setWeight(static_cast<QFont::Weight>(look.weight));
    painter.setFont(font);
    painter.setPen(look.color);
    const QRect text_rect = cell.adjusted(6, 0, -6, 0);
    const QString text = QString::fromUtf8(look.text.data(), static_cast<qsizetype>(look.text.size()));
    painter.drawText(text_rect, Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(text, Qt::ElideRight, text_rect.width()));
  }
}

void ServerTable::sort_by_column(std::size_t column) {
  auto* l = list();
  if (!l || column >= column_count()) return;
  const std::uint8_t key = MASTER_COLUMNS[column].sort_key;
  if (key == kNotSortable) return;
  bool descending = key == model::list::SortKey::Players;
  if (static_cast<std::uint8_t>(l->sort_key) == key) descending = !l->descending;
  const model::list::SortKey sort_key(static_cast<model::list::SortKey::Value>(key));
  if (access_.set_sort) return access_.set_sort(descending, sort_key);
  l->sort_key = sort_key;
  l->descending = descending;
  l->refresh_view();
  list_changed();
}

void ServerTable::select_row(std::size_t position, std::uint8_t mode) {
  auto* l = list();
  if (!l || l->visible.empty()) return;
  position = std::min(position, l->visible.size() - 1);
  l->selection.extend(l->visible, position, mode);
  scroll_to(position);
  if (access_.owner) access_.owner->notify();
  else viewport()->update();
}

void ServerTable::select_only(std::size_t position) {
  auto* l = list();
  if (!l || l->visible.empty()) return;
  position = std::min(position, l->visible.size() - 1);
  // A range anchored at the row itself selects that row alone.
  l->selection.anchor = l->visible[position];
  select_row(position, model::selection::Selection::kRange);
}

void ServerTable::scroll_to(std::size_t position) {
  const int body = viewport()->height() - kHeaderHeight;
  const long top = static_cast<long>(position) * kRowHeight;
  auto* bar = verticalScrollBar();
  if (top < bar->value()) bar->setValue(static_cast<int>(top));
  else if (top + kRowHeight > bar->value() + body) bar->setValue(static_cast<int>(top + kRowHeight - body));
}

void ServerTable::mousePressEvent(QMouseEvent* event) {
  viewport()->setFocus(Qt::MouseFocusReason);
  const int y = event->position().toPoint().y();
  if (y < kHeaderHeight) {
    const int x = event->position().toPoint().x();
    const auto spans = column_spans();
    for (std::size_t i = 0; i < spans.size(); ++i) {
      if (x >= spans[i].first && x < spans[i].first + spans[i].second) sort_by_column(i);
    }
    return;
  }
  auto position = position_at(y);
  if (!position) return;
  const auto mods = event->modifiers();
  std::uint8_t mode = model::selection::Selection::kRange;
  if (mods & Qt::ShiftModifier) {
    mode = (mods & Qt::ControlModifier) ? model::selection::Selection::kAddRange
                                        : model::selection::Selection::kRange;
  } else if (mods & Qt::ControlModifier) {
    mode = model::selection::Selection::kToggle;
  } else {
    return select_only(*position);
  }
  select_row(*position, mode);
}

void ServerTable::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->modifiers() == Qt::NoModifier && position_at(event->position().toPoint().y())) {
    events_.publish(Activate{});
  }
}

void ServerTable::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    events_.publish(Activate{});
    return;
  }
  if (!move_focus(event->key())) QAbstractScrollArea::keyPressEvent(event);
}

bool ServerTable::move_focus(int key) {
  auto* l = list();
  if (!l || l->visible.empty()) return false;
  std::size_t current = 0;
  if (l->selection.focus) {
    auto at = std::find(l->visible.begin(), l->visible.end(), *l->selection.focus);
    if (at != l->visible.end()) current = static_cast<std::size_t>(at - l->visible.begin());
  }
  const std::size_t page = static_cast<std::size_t>(std::max(1, (viewport()->height() - kHeaderHeight) / kRowHeight));
  std::optional<std::size_t> target;
  switch (key) {
    case Qt::Key_Down: target = current + 1; break;
    case Qt::Key_Up: target = current == 0 ? 0 : current - 1; break;
    case Qt::Key_PageDown: target = current + page; break;
    case Qt::Key_PageUp: target = current > page ? current - page : 0; break;
    case Qt::Key_Home: target = 0; break;
    case Qt::Key_End: target = l->visible.size() - 1; break;
    default:
      return false;
  }
  select_only(*target);
  return true;
}

void ServerTable::copy_selection() {
  auto* l = list();
  if (!l) return;
  QStringList lines;
  for (std::size_t index : l->selected_indices()) {
    lines << QString::fromStdString(l->entries[index].address);
  }
  if (lines.isEmpty()) return;
  QGuiApplication::clipboard()->setText(lines.join('\n'));
}

void ServerTable::remove_selected() {
  auto* l = list();
  if (!l || !access_.favorites || !access_.favorites()) return;
  Remove remove;
  for (std::size_t index : l->selected_indices()) {
    if (!l->entries[index].demo) remove.ids.push_back(l->entries[index].id);
  }
  if (!remove.ids.empty()) events_.publish(remove);
}

void ServerTable::edit_focused() {
  auto* l = list();
  if (!l || !l->selection.focus || !access_.favorites || !access_.favorites()) return;
  const auto& entry = l->entries[*l->selection.focus];
  if (entry.demo) return;
  events_.publish(Edit{entry.id});
}

void ServerTable::connect_focused() {
  auto* l = list();
  if (!l || !l->selection.focus) return;
  const std::string address = l->entries[*l->selection.focus].address;
  auto parsed = model::server::parse_address(address);
  if (!parsed) return;
  QDesktopServices::openUrl(QUrl(QString::fromStdString("steam://connect/" + *parsed)));
  if (access_.record_connect) access_.record_connect(address);
}

void ServerTable::reset_columns() { viewport()->update(); }

}  // namespace panels::server_table
