/*
 * Shows the rules kept in a DetailsState and holds no copy of them. Typing in the filter, sorting
 * and selecting are handed to that state; its notifications come back as render(), which updates
 * the counter, the error line and the table. The table then pulls its rows through the delegate
 * methods, where a row is a position in view() and the entry there is an index into rows(). Either
 * state object may go away before the panel does, so the methods that read them check their
 * pointers first.
 */
#include "panels/rules/rules_panel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "keys/actions.h"
#include "keys/shortcuts.h"
#include "kit/empty_state/empty_state.h"
#include "kit/style/table.h"
#include "kit/text_input/text_input.h"
#include "kit/text_input/text_input_view.h"
#include "panels/players/status_line.h"
#include "state/browser/browser.h"
#include "state/details/details_state.h"
#include "ui/action.h"
#include "ui/key_context.h"
#include "ui/qtext.h"

namespace panels::rules {

namespace {

void copy(const QString& text) {
  QGuiApplication::clipboard()->setText(text);
}

// The filter row: the field takes the free width, the counter keeps its own.
class FilterRow : public QWidget {
 public:
  FilterRow(QColor rule, QWidget* parent) : QWidget(parent), rule_(rule) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    // The rule along the top of the table area.
    QPainter p(this);
    p.fillRect(QRectF(0, height() - 1, width(), 1), rule_);
  }

 private:
  QColor rule_;
};

}  // namespace

// Builds the column from the top down, then subscribes, and renders last, because render() touches
// the counter, status line and table without checking that they exist.
RulesPanel::RulesPanel(state::details::DetailsState* details, state::browser::Browser* browser,
                       QWidget* parent, const players::DetailsStyle& style)
    : QWidget(parent), s_(style), details_(details), browser_(browser) {
  setObjectName("rules-panel");
  setAccessibleName("Rules");
  ui::set_key_context(this, "RulesPanel");
  // The whole column sits in one child, so that render() can hand it to swap_empty() as a unit.
  content_ = new QWidget(this);
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* filter_row = new FilterRow(s_.rule, content_);
  auto* row = new QHBoxLayout(filter_row);
  const int pad = qRound(s_.filter_padding);
  // The extra pixel at the bottom is the one FilterRow paints its line on: a padding of 6 gives
  // margins of 6, 6, 6 and 7.
  row->setContentsMargins(pad, pad, pad, pad + 1);
  row->setSpacing(qRound(s_.filter_gap));
  filter_ = new kit::text_input::TextInput("Filter rules", "Filter rules", this);
  filter_->set_context("filter");
  filter_view_ = new kit::text_input::TextInputView(filter_, filter_row);
  counter_ = new players::TextLine("rules-count", s_.counter_font, filter_row);
  counter_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  row->addWidget(filter_view_, 1);
  row->addWidget(counter_, 0, Qt::AlignVCenter);

  status_ = new players::StatusLine("rules-status", content_, s_);
  status_->hide();
  table_ = new kit::table::Table(*this, "Rules, 0 rows", content_);
  // Room for the header and, with table_min_rows at 2, two rows. The height reaches the panel's
  // own minimum through content_->minimumSizeHint().
  table_->setMinimumHeight(
      qRound(kit::style::kTable.header_height + s_.table_min_rows * kit::style::kTable.row_height));
  column->addWidget(filter_row);
  column->addWidget(status_);
  column->addWidget(table_, 1);

  // Only passes the text on; the counter and the rows follow in render(), once details_ notifies.
  filter_->events().subscribe(this, [this](kit::text_input::TextInputEvent e) {
    if (e != kit::text_input::TextInputEvent::Changed || !details_) return;
    details_->set_rules_query(filter_->text());
  });
  ui::on_action<keys::FocusRulesFilter>(this, [this] {
    // isVisible() is also false when a parent is hidden, so the shortcut does not move focus to a
    // field the user cannot see.
    if (filter_view_->isVisible()) filter_view_->setFocus(Qt::ShortcutFocusReason);
  });
  ui::on_action<keys::ClearFilter>(this, [this] { clear_filter(); });
  ui::on_action<keys::CopyRow>(this, [this] {
    if (!details_) return;
    // With no text to copy the clipboard keeps what it had.
    if (auto text = details_->rules().copy_text()) copy(ui::qtext(*text));
  });
  if (details_) ui::observe(details_.data(), this, [this] { render(); });
  if (browser_) {
    ui::observe(browser_.data(), this, [this] {
      // The list notifies often; only a change of the no-server case needs a render here.
      if (details_ && made_for_ != players::details_empty_case("rules", *details_, *browser_)) {
        render();
      }
    });
  }
  render();
}

// The callback given to open_row_menu() captures this panel, so a menu still open must go first.
// The QPointer is null if the menu was already deleted, which rules out a second delete.
RulesPanel::~RulesPanel() {
  if (row_menu_) delete row_menu_.data();
}

// Works in two steps: the first call empties the filter, and a call with the filter already empty
// moves the focus to the table.
void RulesPanel::clear_filter() {
  if (!filter_->text().empty()) {
    filter_->clear();
  } else {
    focus_table();
  }
}

void RulesPanel::focus_table() {
  table_->setFocus(Qt::OtherFocusReason);
}

void RulesPanel::render() {
  if (!details_ || !browser_) return;
  const auto which = players::details_empty_case("rules", *details_, *browser_);
  // On true the rest is skipped, so the counter, error line and table label keep their last
  // contents until a later render gets past this point.
  if (players::swap_empty("rules", which, *details_, *browser_, this, content_, empty_,
                          made_for_)) {
    return;
  }
  const auto& rules = details_->rules();
  const auto shown = rules.view().size();
  const auto total = rules.rows().size();
  // The query decides the form, not the counts: 45 rules without a query read "45", a query
  // matching 3 of them reads "3/45", and one matching all of them "45/45".
  counter_->set(rules.query().empty() ? QString::number(total)
                                      : QStringLiteral("%1/%2").arg(shown).arg(total),
                s_.counter);
  // The size policy is Fixed, so the width has to follow each new text; the filter field takes
  // what is left.
  counter_->setFixedWidth(counter_->sizeHint().width());
  if (details_->refresh_error()) {
    status_->set({}, ui::qtext(*details_->refresh_error()));
    status_->show();
  } else {
    status_->hide();
  }
  table_->set_label(QStringLiteral("Rules, %1 rows").arg(shown));
  table_->refresh();
}

void RulesPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), s_.background);
}

// The panel has no layout of its own, so QWidget's default would give no usable minimum; the
// column's layout supplies it.
QSize RulesPanel::minimumSizeHint() const {
  return content_->minimumSizeHint();
}

bool RulesPanel::event(QEvent* event) {
  // The column's lines came or went: whoever lays this panel out hears of it.
  if (event->type() == QEvent::LayoutRequest) updateGeometry();
  return QWidget::event(event);
}

// Without a layout on the panel both children are sized by hand. The column is resized even while
// an empty state is shown, so it already fits when it comes back.
void RulesPanel::resizeEvent(QResizeEvent*) {
  content_->setGeometry(rect());
  if (empty_) empty_->setGeometry(rect());
}

// The plain Menu key is sent to the table as an action, wherever in the panel the key press came
// from; other keys take the usual route.
void RulesPanel::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Menu && event->modifiers() == Qt::NoModifier) {
    ui::dispatch(table_, keys::ShowContextMenu::name);
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

std::size_t RulesPanel::row_count() const {
  return details_ ? details_->rules().view().size() : 0;
}

std::optional<std::size_t> RulesPanel::selected_row() const {
  return details_ ? details_->rules().selected_position() : std::nullopt;
}

void RulesPanel::select_row(std::size_t row) {
  if (details_) details_->select_rule(row);
}

std::pair<std::uint8_t, bool> RulesPanel::sort() const {
  if (!details_) return {kit::table::kNoSort, false};
  return {details_->rules().sort_column(), details_->rules().descending()};
}

// Sorting can move the selected rule, so its position is read after sort_rules(), and the scroll
// to it is requested before the table refreshes.
void RulesPanel::sort_by(std::uint8_t key) {
  if (!details_) return;
  details_->sort_rules(key);
  if (auto row = selected_row()) table_state_.scroll->request_scroll(*row);
  table_->refresh();
}

QString RulesPanel::row_label(std::size_t row) const {
  if (!details_ || row >= row_count()) return {};
  const auto& t = details_->rules();
  // With a view of {4, 0, 7}, row 1 is rows()[0], while row 3 was turned away above because the
  // view has only three entries.
  return ui::qtext(t.rows()[t.view()[row]].label);
}

std::vector<kit::table::CellContent> RulesPanel::render_cells(std::size_t row, bool) const {
  if (!details_ || row >= row_count()) return {};
  const auto& t = details_->rules();
  const auto& r = t.rows()[t.view()[row]];
  kit::table::CellContent name;
  name.text = ui::qtext(r.name);
  name.colour = s_.neutral;
  name.font_px = s_.cell_font.px;
  kit::table::CellContent value;
  value.text = ui::qtext(r.value);
  value.colour = s_.bright;
  value.font_px = s_.cell_font.px;
  // The order must match kRuleColumns: name first, then value.
  return {name, value};
}

void RulesPanel::row_context_menu(QPointF position) {
  if (!details_) return;
  const auto* rule = details_->rules().selected_row();
  if (!rule) return;
  using kit::menu::MenuItem;
  const QString name = ui::qtext(rule->name);
  const QString value = ui::qtext(rule->value);
  const QString both = ui::qtext(*details_->rules().copy_text());
  // The items capture copies of the texts, not the rule pointer, so they still copy what the menu
  // was opened on if the rules change meanwhile.
  auto as_pair = MenuItem::item("Copy as name \"value\"", [both] { copy(both); });
  if (auto label = keys::shortcut_label("Copy the rule (name \"value\")")) {
    as_pair = std::move(as_pair).with_shortcut(ui::qtext(*label));
  }
  std::vector<MenuItem> items;
  items.push_back(std::move(as_pair));
  items.push_back(MenuItem::item("Copy name", [name] { copy(name); }));
  items.push_back(MenuItem::item("Copy value", [value] { copy(value); }));
  row_menu_at_ = position;
  players::open_row_menu(this, std::move(items), position, 0, row_menu_, [this] {
    focus_table();
    render();
  });
}

}  // namespace panels::rules
