/*
 * Builds the frame that the line tabs share and keeps it on the selected server. A tab calls
 * open_root(), open_content(), open_body(), add_pages() and close_body() in that order, because
 * each uses a widget or layout made before it; add_bar() and add_input_row() append to the column
 * at the point where they are called. After observe_states(), a browser change first goes through
 * follow_selection() and then to the tab's own hook, while an RCON change goes straight to its
 * hook.
 */
#include "panels/line_tab/line_tab.h"

#include <QEvent>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtMath>

#include "keys/actions.h"
#include "kit/empty_state/empty_state.h"
#include "state/browser/browser.h"
#include "state/rcon/rcon_state.h"
#include "ui/action.h"

namespace panels::line_tab {

LineTab::LineTab(state::browser::Browser* browser, const Names& names, QWidget* parent)
    : QWidget(parent),
      browser_(browser),
      rcon_(state::rcon::RconState::global()),
      list_id_(names.list),
      no_server_(names.no_server, names.what) {
  setObjectName(names.object);
  setAccessibleName(names.accessible);
}

LineTab::~LineTab() = default;

bool LineTab::rcon_connected() const {
  if (!server_) return false;
  const auto* session = rcon_->session(server_->id);
  return session && session->state == state::rcon::SessionState::Connected;
}

bool LineTab::follow_selection() {
  if (!browser_) return false;
  auto selected = state::rcon::ServerRef::selected(*browser_);
  // Two empty selections count as the same, and servers are compared by id alone. Losing the
  // selection is a change too and goes through the steps below.
  const bool same = (!selected && !server_) || (selected && server_ && selected->id == server_->id);
  if (same) return false;
  // Set before the calls below, so that the tab's hook, the list and render() find the new server.
  // The list has to exist by now, so open_body() comes before the first call.
  server_ = std::move(selected);
  server_changed();
  list_->reset();
  render();
  return true;
}

void LineTab::observe_states() {
  if (browser_) {
    ui::observe(browser_.data(), this, [this] {
      follow_selection();
      // Runs also when the selection stayed the same, since follow_selection() draws nothing then.
      browser_changed();
    });
  }
  ui::observe(rcon_.get(), this, [this] { rcon_changed(); });
}

QVBoxLayout* LineTab::open_root() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  return root;
}

void LineTab::open_content(QVBoxLayout* root, int stretch) {
  content_ = new QWidget(this);
  root->addWidget(content_, stretch);
  column_ = new QVBoxLayout(content_);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
}

console::Bar* LineTab::add_bar(console::Bar::Border border, const char* id) {
  auto* bar = new console::Bar(border, content_);
  if (id) bar->setObjectName(id);
  column_->addWidget(bar);
  return bar;
}

void LineTab::open_body() {
  body_ = new QStackedWidget(content_);
  list_ = new console::LineList(list_id_, *this, body_);
  body_->addWidget(list_);
}

void LineTab::add_pages(std::initializer_list<QWidget*> pages) {
  for (QWidget* page : pages) body_->addWidget(page);
}

void LineTab::close_body() {
  // The lines and the empty states take what the bars leave; they scroll by themselves, so
  // they ask only for a few lines' height, and below that the bottom panel's body scrolls.
  body_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
  // An empty state's height depends on the body's width, so the least height is worked out again
  // on each resize.
  body_->installEventFilter(this);
  fit_body();
  column_->addWidget(body_, 1);
}

bool LineTab::eventFilter(QObject* watched, QEvent* event) {
  if (watched == body_ && event->type() == QEvent::Resize) fit_body();
  return QWidget::eventFilter(watched, event);
}

void LineTab::fit_body() {
  const auto& s = console::kLineList;
  int least = qCeil(s.min_rows * s.row_height);
  // An empty state asks for its whole message and buttons, so the bottom panel's body
  // scrolls to them instead of the state cutting them inside itself.
  if (auto* empty = qobject_cast<kit::empty_state::EmptyState*>(body_->currentWidget())) {
    least = std::max(least, empty->heightForWidth(body_->width()));
  }
  // A new minimum can resize the body, which leads back here through eventFilter(); leaving an
  // equal value alone ends that round.
  if (body_->minimumHeight() != least) body_->setMinimumHeight(least);
}

console::Bar* LineTab::add_input_row(const char* id, std::function<void(bool older)> history) {
  auto* row = add_bar(console::Bar::Border::Top, id);
  ui::on_action<keys::HistoryPrev>(row, [history] { history(true); });
  ui::on_action<keys::HistoryNext>(row, [history] { history(false); });
  return row;
}

bool LineTab::render_frame() {
  const bool no_server = no_server_.sync(browser_.data(), this) != nullptr;
  content_->setVisible(!no_server && server_.has_value());
  return !no_server && server_.has_value();
}

void LineTab::show_page(QWidget* page) {
  if (body_->currentWidget() != page) body_->setCurrentWidget(page);
  // Also needed when the page stays, because its message, and with it the height it asks for, may
  // have changed without a resize.
  fit_body();
}

}  // namespace panels::line_tab
