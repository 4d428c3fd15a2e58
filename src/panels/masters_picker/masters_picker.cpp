/*
 * Lets the user turn master servers on and off, narrow them by text and region, add custom ones
 * and, in the dialog form, fetch a master by hand and import its servers into Favorites. Enabled
 * flags and custom masters are kept in the masters state; the query, the region, fetch results and
 * the notice live in the widget. Input events, observed state and the actions change these and
 * lead to render(). It counts the importable servers first, rebuilds the list and the introduction
 * only when their signatures differ from the last ones, then updates the fixed parts and the page
 * height.
 */
#include "panels/masters_picker/masters_picker.h"

#include <fmt/format.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

#include "core/text/number.h"
#include "kit/button/button.h"
#include "kit/checkbox/checkbox.h"
#include "kit/empty_state/empty_state.h"
#include "kit/scrollbar/area.h"
#include "kit/scrollbar/scrollbar.h"
#include "kit/select/select.h"
#include "kit/text_input/text_input.h"
#include "kit/text_input/text_input_view.h"
#include "model/text/text.h"
#include "panels/list_empty/icons.h"
#include "panels/masters_picker/style.h"
#include "panels/masters_picker/text_line.h"
#include "services/spawn.h"
#include "sources/masters/fetch.h"
#include "state/browser/browser.h"
#include "state/masters/import_plan.h"
#include "state/masters/masters_state.h"
#include "state/servers/add_entries_update.h"
#include "state/servers/server_list_state.h"
#include "ui/events.h"
#include "ui/focus.h"
#include "ui/qtext.h"

namespace panels::masters_picker {

namespace {

// The introduction's button that turns the maker's master on.
constexpr char kEnableMakerId[] = "master-enable-vantro";

using kit::button::Button;
using kit::button::ButtonStyle;
using state::masters::MasterRow;
const PickerStyle& S = kPicker;

// Style measures are floats while Qt's layouts take whole pixels. Each measure is rounded on its
// own, so fit_page() has to add up rounded values, as the layouts do, and not round a sum.
int px(float v) {
  return qRound(v);
}

// A clock set before 1970 would give a negative count; it is held at 0, so the ages worked out
// from this value never start from a negative time.
std::int64_t now_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

// A new layout starts with the margins of the widget style. They are zeroed here, so that the only
// spacing is what the picker's style asks for and fit_page() can predict the height.
QHBoxLayout* hbox(QWidget* owner, float gap) {
  auto* l = new QHBoxLayout(owner);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(px(gap));
  return l;
}

QVBoxLayout* vbox(QWidget* owner, float gap) {
  auto* l = new QVBoxLayout(owner);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(px(gap));
  return l;
}

Button* button(const QString& id, const QString& label, ButtonStyle look, float height,
               QWidget* parent) {
  auto* b = new Button(id, parent);
  b->label(label).style(look).height(height);
  return b;
}

// Hidden but holding its place, so the controls and rows around it stay where they are.
void keep_room(QWidget* w) {
  // The size policy is a value, so a copy is changed and set back. With the flag on, the layout
  // goes on counting the widget's size hint while it is hidden.
  QSizePolicy policy = w->sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  w->setSizePolicy(policy);
  w->hide();
}

kit::empty_state::EmptyState& with_icon(kit::empty_state::EmptyState& state,
                                        list_empty::Icon icon) {
  return state.svg(QByteArray::fromStdString(list_empty::icon_svg(icon)));
}

// A row's frame: the separator above, the tint of an enabled master, the group's indent.
class RowFrame : public QWidget {
 public:
  RowFrame(bool line, bool grouped, bool enabled, QWidget* parent)
      : QWidget(parent), line_(line), grouped_(grouped), enabled_(enabled) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The tint goes first, so that the separator stays visible on top of it. The line is one pixel
    // inside the frame's own top edge and adds no height to the row.
    if (enabled_) p.fillRect(rect(), S.enabled_tint);
    if (line_) p.fillRect(QRectF(0, 0, width(), 1), grouped_ ? S.grouped_line : S.line);
  }

 private:
  bool line_, grouped_, enabled_;
};

// The scrolled pane's content. The scroll area asks its height for a width, and the layout's
// answer leaves the list's least height and the column's own measure out: the picker keeps
// that measure as the least height (fit_page).
class PageContent : public QWidget {
 public:
  int heightForWidth(int width) const override {
    return std::max(QWidget::heightForWidth(width), minimumHeight());
  }
};

// A group header: the operator and the group's size, with a line above unless it comes first.
QWidget* header(const Item::Header& h, std::size_t position, QWidget* parent) {
  // Position 0 is the top of the list, where the list's own border already closes the edge, so the
  // first header gets no separator.
  auto* w = new RowFrame(position != 0, false, false, parent);
  w->setObjectName(QStringLiteral("master-operator-%1").arg(position));
  w->setAccessibleName(ui::qtext(fmt::format("{}, {} master servers", h.operator_name, h.count)));
  auto* l = hbox(w, 6);
  l->setContentsMargins(px(S.row_pad_side), px(S.header_pad_top), px(S.row_pad_side),
                        px(S.header_pad_bottom));
  auto* name = new TextLine(S.header_name, w);
  name->set_text(ui::qtext(h.operator_name));
  auto* count = new TextLine(S.header_count, w);
  count->set_text(ui::qtext(fmt::format("{} master servers", h.count)));
  l->addWidget(name, 0, Qt::AlignBaseline);
  l->addWidget(count, 0, Qt::AlignBaseline);
  l->addStretch(1);
  return w;
}

}  // namespace

// Builds the parts that last as long as the picker and ends with a first render(). The text inputs
// come first, as the views made further down are constructed from them. browser may be null:
// masters_ is then null too, nothing is observed, and render() returns early.
MastersPicker::MastersPicker(bool in_dialog, state::browser::Browser* browser, QWidget* parent)
    : QWidget(parent), browser_(browser), in_dialog_(in_dialog) {
  setObjectName(QStringLiteral("masters-picker"));
  masters_ = browser ? &browser->masters() : nullptr;
  search_ = new kit::text_input::TextInput("Search master servers",
                                           "Search by name, operator, region or address", this);
  QStringList regions;
  for (const auto& o : region_options()) regions << ui::qtext(o);
  region_select_ = new kit::select::Select(QStringLiteral("Master server region"), regions, 0,
                                           S.region_width, this);
  region_select_->setFixedHeight(px(S.region_height));
  custom_label_ = new kit::text_input::TextInput("Custom master label", "Label (optional)", this);
  custom_address_ = new kit::text_input::TextInput("Custom master address or URL",
                                                   "host:port or https://…/v1/servers", this);
  custom_address_->set_mono(true);

  // Both the Masters list and the masters state can change what a row says. The two observers only
  // schedule a render, so a burst of changes costs one rebuild check instead of one per change.
  if (browser) {
    auto& list = browser->list(state::browser::SourceTab::Masters);
    ui::observe(&list, this, [this] { schedule_render(); });
  }
  if (masters_) ui::observe(masters_.data(), this, [this] { schedule_render(); });
  search_->events().subscribe(this, [this](const kit::text_input::TextInputEvent& e) {
    if (e != kit::text_input::TextInputEvent::Changed) return;
    // The query is kept in lower case, which is also how the "No master server matches" text shows
    // it. Nothing else writes query_.
    query_ = model::text::lower(search_->text());
    schedule_render();
  });
  region_select_->events().subscribe(this, [this](const kit::select::SelectEvent& e) {
    // The select reports a position among the options, not a region, so it is translated before it
    // is stored. Option 0 stands for all regions, as show_all_regions() relies on.
    region_ = region_of_option(e.index);
    schedule_render();
  });
  auto custom_event = [this](const kit::text_input::TextInputEvent& e) {
    // Enter in either field adds the master. Every other event takes back the error of the last
    // attempt, so a red field does not outlive the text that caused it; the render scheduled after
    // it restores the hint and updates the Add button.
    if (e == kit::text_input::TextInputEvent::Submit) {
      add_custom();
      return;
    }
    if (custom_error_) {
      custom_error_.reset();
      custom_address_->clear_invalid();
    }
    schedule_render();
  };
  custom_label_->events().subscribe(this, custom_event);
  custom_address_->events().subscribe(this, custom_event);

  // The fixed parts; the introduction and the list's content are built per render.
  // In the main window the column is centred and at most 760 px wide, and the whole pane
  // scrolls when it is too short for the introduction, the form and a few rows of the list.
  QWidget* host = this;
  if (!in_dialog_) {
    page_ = new QScrollArea(this);
    page_->setObjectName(QStringLiteral("masters-page"));
    page_->setFrameShape(QFrame::NoFrame);
    page_->setWidgetResizable(true);
    page_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Not a Tab stop of its own: the control that takes the focus is scrolled into view.
    page_->setFocusPolicy(Qt::NoFocus);
    page_->viewport()->setAutoFillBackground(false);
    vbox(this, 0)->addWidget(page_);
    auto* page = new PageContent;
    page->setObjectName(QStringLiteral("masters-page-content"));
    auto* outer = hbox(page, 0);
    outer->setContentsMargins(px(S.pane_pad), px(S.pane_pad), px(S.pane_pad), px(S.pane_pad));
    host = new QWidget(page);
    host->setObjectName(QStringLiteral("masters-picker-column"));
    host->setMaximumWidth(px(S.pane_max_width));
    // The column's stretch of 100 against 0 on both sides lets it take the width first, up to its
    // maximum; only what is left goes to the sides. With 1000 px inside the padding and a maximum
    // of 760, each side gets 120.
    outer->addStretch(0);
    outer->addWidget(host, 100);
    outer->addStretch(0);
    page_->setWidget(page);
    column_host_ = host;
    // The heights of wrapped texts depend on the column's width, so each resize of the column has
    // to run fit_page() again. eventFilter() does that.
    host->installEventFilter(this);
    page_scrollbar_ =
        kit::scrollbar::overlay_scrollbar(page_, QStringLiteral("masters-page-scrollbar"));
  }
  // Focus can move by Tab, by a click or by code, so the application's signal is used rather than
  // an event of one widget. reveal() sorts out the widgets that are not inside the picker.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { reveal(now); });
  column_ = vbox(host, S.gap);
  // An empty holder keeps the introduction's place at the top of the column, so render() can
  // delete and replace the introduction without touching the order of the other parts. In the
  // dialog it stays empty.
  intro_slot_ = new QWidget(this);
  vbox(intro_slot_, 0);
  column_->addWidget(intro_slot_);

  auto* toolbar = new QWidget(this);
  toolbar->setObjectName(QStringLiteral("masters-toolbar"));
  auto* tl = hbox(toolbar, S.gap);
  search_view_ = new kit::text_input::TextInputView(search_, toolbar);
  search_view_->setFixedWidth(px(S.search_width));
  tl->addWidget(search_view_);
  // The select was created before the toolbar existed, with the picker as its parent, and moves
  // under the toolbar here.
  region_select_->setParent(toolbar);
  tl->addWidget(region_select_);
  summary_ = new TextLine(S.summary, toolbar);
  summary_->setObjectName(QStringLiteral("masters-summary"));
  tl->addWidget(summary_);
  directory_line_ = new TextLine(S.directory_line, toolbar);
  directory_line_->setObjectName(QStringLiteral("masters-directory-line"));
  tl->addWidget(directory_line_, 1);
  retry_ = button(QStringLiteral("masters-directory-retry"), QStringLiteral("Try again"),
                  ButtonStyle::Secondary, S.compact_button, toolbar);
  retry_->tooltip(QStringLiteral("Fetch the master server directory again"))
      .track_focus()
      .on_click([this] { retry_directory(); });
  tl->addWidget(retry_);
  column_->addWidget(toolbar);

  list_ = new QScrollArea(this);
  list_->setObjectName(QStringLiteral("masters-list"));
  list_->setAccessibleName(QStringLiteral("Master servers"));
  list_->setWidgetResizable(true);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Not a Tab stop of its own: the rows' controls are, and the focused one is scrolled into
  // view.
  list_->setFocusPolicy(Qt::NoFocus);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setStyleSheet(QStringLiteral("#masters-list { background: %1; border: 1px solid %2; "
                                      "border-radius: %3px; }")
                           .arg(S.list_fill.name(QColor::HexArgb), S.line.name(QColor::HexArgb))
                           .arg(px(S.list_radius)));
  scrollbar_ = kit::scrollbar::overlay_scrollbar(list_, QStringLiteral("masters-scrollbar"));
  if (!in_dialog_) {
    // It takes the height left, down to a few rows; below that the pane scrolls.
    list_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    list_->setMinimumHeight(px(S.page_list_min));
  }
  // The list takes the spare height in the main window. In the dialog it gets no stretch, because
  // rebuild_list() gives it a fixed height after each rebuild.
  column_->addWidget(list_, in_dialog_ ? 0 : 1);

  custom_closed_ = new QWidget(this);
  auto* cl = hbox(custom_closed_, S.gap);
  add_custom_button_ =
      button(QStringLiteral("master-add-custom"), QStringLiteral("Add a custom master…"),
             ButtonStyle::Ghost, S.compact_button, custom_closed_);
  add_custom_button_->tooltip(QStringLiteral("Add a custom master server"))
      .track_focus()
      .on_click([this] { open_custom_form(); });
  cl->addWidget(add_custom_button_);
  cl->addStretch(1);
  column_->addWidget(custom_closed_);

  custom_form_ = new QWidget(this);
  custom_form_->setObjectName(QStringLiteral("masters-custom-form"));
  auto* fl = vbox(custom_form_, S.form_gap);
  auto* form_row = new QWidget(custom_form_);
  auto* rl = hbox(form_row, S.gap);
  label_view_ = new kit::text_input::TextInputView(custom_label_, form_row);
  label_view_->setFixedWidth(px(S.label_width));
  address_view_ = new kit::text_input::TextInputView(custom_address_, form_row);
  add_button_ = button(QStringLiteral("master-add"), QStringLiteral("Add"), ButtonStyle::Primary,
                       S.button, form_row);
  add_button_->track_focus().on_click([this] { add_custom(); });
  cancel_button_ = button(QStringLiteral("master-add-cancel"), QStringLiteral("Cancel"),
                          ButtonStyle::Ghost, S.button, form_row);
  cancel_button_->track_focus().on_click([this] { cancel_custom_form(); });
  rl->addWidget(label_view_);
  rl->addWidget(address_view_, 1);
  rl->addWidget(add_button_);
  rl->addWidget(cancel_button_);
  fl->addWidget(form_row);
  custom_hint_ = new TextLine(S.hint, custom_form_);
  custom_hint_->setObjectName(QStringLiteral("masters-custom-hint"));
  custom_hint_->set_wrap(true);
  fl->addWidget(custom_hint_);
  column_->addWidget(custom_form_);

  notice_line_ = new TextLine(S.notice, this);
  notice_line_->setObjectName(QStringLiteral("masters-picker-notice"));
  notice_line_->set_wrap(true);
  column_->addWidget(notice_line_);
  if (in_dialog_) column_->addStretch(0);
  // This runs directly and not through schedule_render(), so the picker has its rows and its right
  // visibility before it is first shown. It has to stay last, since render() touches the widgets
  // created above.
  render();
}

bool MastersPicker::eventFilter(QObject* watched, QEvent* event) {
  if (watched == column_host_ && event->type() == QEvent::Resize) {
    fit_page();
    // The column's parts moved the focused control; they are placed once this event is done.
    QMetaObject::invokeMethod(
        this, [this] { reveal(QApplication::focusWidget()); }, Qt::QueuedConnection);
  }
  return QWidget::eventFilter(watched, event);
}

// The button that opens the custom form: a lasting one in the dialog, the introduction's own in
// the main window. The latter is looked up on each call because render() replaces the
// introduction. The result is null while the form is open there, as the introduction then has no
// such button.
QWidget* MastersPicker::custom_opener() const {
  if (in_dialog_) return add_custom_button_;
  return intro_ ? intro_->findChild<QWidget*>(QStringLiteral("master-intro-add")) : nullptr;
}

// Scrolls the inner list first and the page second. The order matters: the list's scrolling moves
// the control, and the rectangle for the page is mapped only after that. Focus outside the picker,
// or none, is ignored.
void MastersPicker::reveal(QWidget* focused) {
  if (!focused || !isAncestorOf(focused)) return;
  if (list_->widget() && list_->widget()->isAncestorOf(focused)) {
    list_->ensureWidgetVisible(focused);
  }
  if (!page_) return;
  // The whole control, not only a field's caret as ensureWidgetVisible would.
  const QRect r(focused->mapTo(page_->widget(), QPoint(0, 0)), focused->size());
  // The point made visible is the control's centre, and the vertical margin is half its height
  // plus the pane's padding. For a control 24 px high that is 12 px plus the padding, so its whole
  // height shows with some air around it.
  page_->ensureVisible(r.center().x(), r.center().y(), 0, r.height() / 2 + px(S.pane_pad));
}

void MastersPicker::fit_page() {
  if (!page_ || !column_host_) return;
  // The height the column needs at its width: every part whole, wrapped texts at their
  // height for that width, and the list at its least height. Shorter panes scroll.
  const int width = column_host_->width();
  // The padding above and below the column belongs to the page's height as well.
  int height = 2 * px(S.pane_pad);
  int shown = 0;
  for (int i = 0; i < column_->count(); ++i) {
    QWidget* w = column_->itemAt(i)->widget();
    // A stretch has no widget and is passed over. isHidden() tells whether a part was hidden on
    // purpose, so the sum is also right before the pane itself is on screen, when isVisible()
    // would be false for every part. A hidden part counts neither for height nor for a gap.
    if (!w || w->isHidden()) continue;
    if (w == list_) {
      height += list_->minimumHeight();
    } else if (w == intro_slot_) {
      // The introduction is asked directly, not through its holder. Without one the holder adds no
      // height, but it still counts as a shown part for the gaps.
      height += intro_ ? intro_->heightForWidth(width) : 0;
    } else if (w->hasHeightForWidth() || (w->layout() && w->layout()->hasHeightForWidth())) {
      height += w->heightForWidth(width);
    } else {
      height += std::max(w->sizeHint().height(), w->minimumSizeHint().height());
    }
    ++shown;
  }
  // Gaps lie between parts, so five shown parts have four. The max keeps the count from going
  // below zero when nothing is shown.
  height += std::max(0, shown - 1) * px(S.gap);
  QWidget* page = page_->widget();
  // A new least height can resize the column, and the event filter then calls this method again.
  // Leaving an equal value alone ends that round.
  if (page->minimumHeight() != height) page->setMinimumHeight(height);
}

MastersPicker::~MastersPicker() {
  // Children go after this body, and focus moves while they go: no call may reach a panel
  // that is half gone.
  disconnect(qApp, nullptr, this, nullptr);
}

void MastersPicker::schedule_render() {
  // Many changes in one turn of the event loop share a single render. The flag is cleared at the
  // start of render(), so a change that arrives during a render can schedule another one.
  if (render_pending_) return;
  render_pending_ = true;
  // With the picker as its context object the timer does not fire once the picker is gone.
  QTimer::singleShot(0, this, [this] { render(); });
}

Visible MastersPicker::visible_rows() const {
  if (!masters_) return {};
  return panels::masters_picker::visible_rows(state::masters::rows(*masters_), query_, region_);
}

// The servers known for a master. A fetch started by hand hides the shared book completely: while
// it runs, or after it failed, the answer is none, even if the book holds a list. Only without
// such a fetch is the book consulted.
std::optional<std::vector<sources::masters::MasterServer>> MastersPicker::servers_of(
    const std::string& id) const {
  if (auto it = fetches_.find(id); it != fetches_.end()) {
    if (const auto* done = std::get_if<Fetch::Done>(&it->second.value)) return done->servers;
    return std::nullopt;
  }
  if (!masters_) return std::nullopt;
  const auto& book = masters_->book();
  // The book is read under its mutex, and the servers are copied out before the lock ends, so
  // callers work on their own list and hold no lock.
  std::lock_guard lock(book->mutex);
  auto it = book->states.find(id);
  if (it == book->states.end() || !it->second.servers) return std::nullopt;
  return *it->second.servers;
}

// The stops in the order they appear on screen: toolbar, rows, then the custom opener or form. The
// rows come from the same filter and layout as in render(), and their widgets from row_focus_,
// which build_row() fills.
std::vector<ui::FocusHandle> MastersPicker::focus_order() const {
  std::vector<ui::FocusHandle> order{
      search_view_ ? ui::FocusHandle(search_view_) : ui::FocusHandle(),
      ui::FocusHandle(region_select_)};
  if (masters_ && masters_->directory_error()) order.emplace_back(retry_);
  for (const auto& item : panels::masters_picker::layout(visible_rows().rows)) {
    const auto* row = std::get_if<Item::Row>(&item.value);
    if (!row) continue;
    auto it = row_focus_.find(row->row.id);
    if (it == row_focus_.end()) continue;
    const auto& f = it->second;
    // Fetch, import, remove, enable is also the order in which build_row() lays the controls out.
    // A control the row does not have is a null pointer and is passed over.
    for (const auto& w : {f.fetch, f.import, f.remove, f.enable}) {
      if (w) order.emplace_back(w.data());
    }
  }
  if (!adding_) {
    if (QWidget* opener = custom_opener()) order.emplace_back(opener);
  } else {
    order.emplace_back(label_view_);
    order.emplace_back(address_view_);
    order.emplace_back(add_button_);
    order.emplace_back(cancel_button_);
  }
  return order;
}

std::vector<QWidget*> MastersPicker::tab_order() const {
  std::vector<QWidget*> order;
  for (const auto& h : focus_order()) {
    if (h.widget()) order.push_back(h.widget());
  }
  // The opener, or the form's four fields, end the order.
  const std::size_t custom = std::min<std::size_t>(order.size(), adding_ ? 4 : 1);
  std::vector<QWidget*> between;
  if (list_->widget()) {
    // Buttons in the list that focus_order() does not name, such as the one in an empty list's
    // message, are picked up here, so they can be reached with Tab too.
    for (auto* b : list_->widget()->findChildren<Button*>()) {
      if (std::find(order.begin(), order.end(), b) == order.end()) between.push_back(b);
    }
  }
  if (intro_) {
    if (auto* enable = intro_->findChild<QWidget*>(QString::fromLatin1(kEnableMakerId)))
      between.push_back(enable);
  }
  // The extra buttons go in just before the closing group. With search, region, a row's fetch and
  // enable, and the opener, order holds five entries and custom is 1, so they land between the
  // fourth and the fifth.
  order.insert(order.end() - static_cast<std::ptrdiff_t>(custom), between.begin(), between.end());
  return order;
}

// query_ is left to the search input's Changed handler. The focus goes to the field because the
// button that was clicked belongs to the empty list's message, which goes away when rows return.
void MastersPicker::clear_search() {
  search_->clear();
  ui::FocusHandle(search_view_).focus();
}

void MastersPicker::show_all_regions() {
  // The field is set here along with the select, so the new region holds for the render() below.
  // The focus moves to the search field before the list, and with it the clicked button, is
  // rebuilt.
  region_ = kAllRegions;
  region_select_->set_selected(0);
  ui::FocusHandle(search_view_).focus();
  render();
}

void MastersPicker::retry_directory() {
  if (masters_) masters_->fetch_directory();
}

// Serves the introduction's button, which can only turn a master on.
void MastersPicker::enable_master(const std::string& id) {
  set_master_enabled(id, true);
}

void MastersPicker::set_master_enabled(const std::string& id, bool on) {
  if (!masters_) return;
  // The file is written only when set_enabled() returns true. The notice is dropped afterwards
  // because render() shows it in preference to a file error: an old "Added and enabled" would
  // otherwise cover a failed save.
  if (masters_->file().set_enabled(id, on)) masters_->save();
  notice_.reset();
  render();
}

void MastersPicker::open_custom_form() {
  adding_ = true;
  // The form has to be visible before its field can take the focus, so render() runs at once
  // instead of being scheduled.
  render();
  ui::FocusHandle(address_view_).focus();
}

void MastersPicker::cancel_custom_form() {
  adding_ = false;
  custom_error_.reset();
  custom_address_->clear_invalid();
  render();
  // custom_opener() is asked after render(), because in the main window the button is only created
  // again by that render. The typed texts are kept and show up again when the form is reopened.
  ui::FocusHandle(custom_opener()).focus();
}

void MastersPicker::add_custom() {
  if (!masters_) return;
  auto added = masters_->add_custom(custom_label_->text(), custom_address_->text());
  // On an error the form stays open with its texts, so they can be corrected. The message replaces
  // the hint until the next event of either field.
  if (!added) {
    custom_error_ = added.error();
    custom_address_->mark_invalid();
    render();
    return;
  }
  // The notice uses the name the list shows for the new master; its id stands in if no row carries
  // it.
  std::string name = added->id;
  for (const auto& row : state::masters::rows(*masters_)) {
    if (row.id == added->id) name = row.name;
  }
  custom_label_->clear();
  custom_address_->clear();
  custom_error_.reset();
  adding_ = false;
  notice_ = fmt::format("Added and enabled {}", name);
  render();
}

// The fetch record goes first. A fetch still running for this master then finds no entry in
// apply_fetch(), and its result is dropped instead of bringing the entry back.
void MastersPicker::remove_custom(const std::string& id) {
  fetches_.erase(id);
  import_room_.erase(id);
  if (masters_ && masters_->file().remove_custom(id)) masters_->save();
  render();
}

void MastersPicker::fetch_now(const MasterRow& row) {
  auto it = fetches_.find(row.id);
  // One fetch per master at a time: a second call while one runs changes nothing. A finished or
  // failed fetch is replaced by the new one.
  if (it != fetches_.end() && std::holds_alternative<Fetch::Running>(it->second.value)) return;
  fetches_[row.id] = Fetch{Fetch::Running{}};
  // The import button shown before keeps its room while the fetch runs.
  if (const std::size_t shown = fresh_servers(row); shown > 0) {
    // fresh_servers() still answers from the counts of the last render. servers_of() would already
    // find nothing here, as the entry has just become Running.
    import_room_[row.id] = shown;
  } else {
    import_room_.erase(row.id);
  }
  if (services::ServicesGlobal::has()) {
    services::spawn<sources::masters::FetchResult>(
        this,
        sources::masters::fetch_master(row.http, row.udp, row.games, {},
                                       qlm_core::region::Region::kAllRegions),
        [this, id = row.id](std::optional<sources::masters::FetchResult> result) {
          apply_fetch(id, std::move(result));
        });
  }
  // row may belong to the click handler of a button that this render replaces, so nothing may read
  // it after this call.
  render();
}

void MastersPicker::apply_fetch(const std::string& id,
                                std::optional<sources::masters::FetchResult> result) {
  auto it = fetches_.find(id);
  // The master was removed while its fetch ran.
  if (it == fetches_.end()) return;
  // The reserved room ends with the fetch. Whether an import button follows depends on the new
  // count, which render() takes from the stored result.
  import_room_.erase(id);
  // There are three outcomes: no result at all counts as cancelled, a list is kept with the entry
  // for the import, and a string is the reason of a failure.
  if (!result) {
    it->second = Fetch{Fetch::Failed{"cancelled"}};
  } else if (auto* list = std::get_if<sources::masters::FetchedList>(&*result)) {
    it->second = Fetch{Fetch::Done{std::move(list->servers)}};
  } else {
    it->second = Fetch{Fetch::Failed{std::get<std::string>(std::move(*result))}};
  }
  render();
}

std::vector<std::string> MastersPicker::favorite_addresses() const {
  std::vector<std::string> addresses;
  if (!browser_) return addresses;
  for (const auto& e : browser_->list(state::browser::SourceTab::Favorites).list().entries()) {
    // Demo entries are left out, so a master's server with the same address still counts as new
    // and can be imported.
    if (!e.demo) addresses.push_back(e.address);
  }
  return addresses;
}

// Counts, for each row shown, the servers an import would add. Outside the dialog the map stays
// empty, so fresh_servers() gives 0 and no row offers an import.
void MastersPicker::count_fresh_servers(const std::vector<Item>& items) {
  fresh_counts_.clear();
  if (!in_dialog_) return;
  // The set of known addresses is built once and shared by all rows, rather than once per master.
  const auto known = state::masters::known_addresses(favorite_addresses());
  for (const auto& item : items) {
    const auto* row = std::get_if<Item::Row>(&item.value);
    if (!row) continue;
    if (auto servers = servers_of(row->row.id)) {
      fresh_counts_[row->row.id] = state::masters::count_master_import(*servers, known);
    }
  }
}

std::size_t MastersPicker::fresh_servers(const MasterRow& row) const {
  const auto it = fresh_counts_.find(row.id);
  return it == fresh_counts_.end() ? 0 : it->second;
}

void MastersPicker::import_to_favorites(const MasterRow& row) {
  auto servers = servers_of(row.id);
  // Without a list to import nothing happens, and the last notice stays.
  if (!servers || !browser_) return;
  auto& favorites = browser_->list(state::browser::SourceTab::Favorites);
  auto plan = state::masters::plan_master_import(*servers, row.name, favorite_addresses());
  // The size is read before the entries are moved into the update, as the moved-from vector can no
  // longer be relied on for it.
  const std::uint64_t planned = plan.entries.size();
  const auto added = state::servers::add_entries_update(favorites, std::move(plan.entries));
  const auto message = state::masters::import_message(
      added.size(), plan.already + (planned - added.size()), plan.invalid);
  notice_ = fmt::format("{}: {}", row.name, message);
  render();
}

// Builds one row: the texts on the left, the controls on the right. It also records the controls
// in row_focus_ for focus_order() and for the focus kept across rebuilds. Whatever is shown here
// must also be part of row_signature(), or a change to it would not appear. The frame has no
// parent yet; rebuild_list() adopts it.
QWidget* MastersPicker::build_row(const Item::Row& item, std::int64_t now, bool first_in_block) {
  const auto& row = item.row;
  auto* frame = new RowFrame(!first_in_block, item.grouped, row.enabled, nullptr);
  frame->setObjectName(QStringLiteral("master-row-%1").arg(item.index));
  auto* layout = hbox(frame, S.gap);
  layout->setContentsMargins(px(item.grouped ? S.grouped_indent : S.row_pad_side), px(S.row_pad_v),
                             px(S.row_pad_side), px(S.row_pad_v));

  auto* texts = new QWidget(frame);
  texts->setMinimumWidth(0);
  // With no least width and an ignored size hint, the texts give way to the controls: a long name
  // or address is elided instead of pushing the buttons out of the row.
  texts->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* tl = vbox(texts, S.line_gap);
  auto* title = new QWidget(texts);
  auto* title_row = hbox(title, S.title_gap);
  auto* name = new TextLine(S.name, title);
  name->setObjectName(QStringLiteral("master-name-%1").arg(item.index));
  name->set_text(ui::qtext(row.name));
  name->set_elide(true);
  name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  title_row->addWidget(name);
  if (auto detail = detail_text(row, item.grouped); !detail.empty()) {
    auto* d = new TextLine(S.detail, title);
    d->set_text(ui::qtext(detail));
    d->set_elide(true);
    d->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    title_row->addWidget(d);
  }
  for (auto r : row.regions) {
    auto* chip = new TextLine(S.chip, title);
    chip->set_text(ui::qtext(r.name()));
    chip->set_chip(S.chip_border, S.chip_radius, S.chip_pad, std::nullopt);
    title_row->addWidget(chip);
  }
  if (row.is_custom) {
    auto* badge = new TextLine(S.badge, title);
    badge->set_text(QStringLiteral("custom"));
    badge->set_chip(std::nullopt, S.badge_radius, S.badge_pad, S.badge_fill);
    title_row->addWidget(badge);
  }
  title_row->addStretch(1);
  tl->addWidget(title);
  // id is a pattern whose %1 becomes the row's index, so tests and lookups can name a line. An
  // empty id leaves the line unnamed.
  auto add_line = [&](const std::string& text, const TextStyle& style, const QString& id) {
    auto* l = new TextLine(style, texts);
    if (!id.isEmpty()) l->setObjectName(id.arg(item.index));
    l->set_text(ui::qtext(text));
    l->set_elide(true);
    tl->addWidget(l);
    return l;
  };
  // A failure of several addresses says each on a line of its own.
  auto add_status = [&](const Line& line, const QString& id) {
    TextStyle style = S.status;
    style.color = tone_color(line.tone);
    TextLine* first = nullptr;
    std::size_t start = 0;
    // Splits at line breaks and numbers the lines after the first: for row 3, "a\nb" under
    // "master-live-%1" gives master-live-3 and master-live-3-2. An empty text still makes one
    // empty line, so the returned pointer is never null; the placeholder further down needs that.
    for (int n = 0;; ++n) {
      const auto end = line.text.find('\n', start);
      const auto part = line.text.substr(start, end == std::string::npos ? end : end - start);
      auto* l =
          add_line(part, style,
                   n == 0 || id.isEmpty() ? id : id + QLatin1Char('-') + QString::number(n + 1));
      if (!first) first = l;
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return first;
  };
  if (row.description)
    add_line(*row.description, S.description, QStringLiteral("master-description-%1"));
  add_line(row.target(), S.endpoint, QStringLiteral("master-endpoint-%1"));
  // Kept in a variable because the same text also goes into the row's accessible name at the end.
  const auto live = row_live_line(row, now);
  add_status(live, QStringLiteral("master-live-%1"));
  const auto fetch_it = fetches_.find(row.id);
  const Fetch* fetch = fetch_it == fetches_.end() ? nullptr : &fetch_it->second;
  // The load status is shown for enabled masters only. The record of a fetch by hand is passed
  // along, so load_line() can take it into account.
  if (row.enabled && masters_) {
    if (auto status = masters_->status(row.id)) {
      if (auto line = load_line(*status, fetch))
        add_status(*line, QStringLiteral("master-load-%1"));
    }
  }
  if (auto line = fetch_line(fetch)) {
    add_status(*line, QStringLiteral("master-fetch-line-%1"));
  } else if (in_dialog_) {
    // Room for the line a fetch shows, so that starting one moves no row.
    keep_room(add_status({}, QString()));
  }
  layout->addWidget(texts, 1);

  auto* controls = new QWidget(frame);
  auto* cl = hbox(controls, S.title_gap);
  auto& focus = row_focus_[row.id];
  // Clears the pointers of the previous build. A row without an import or remove button would
  // otherwise keep an entry from before. rebuild_list() has looked for the focused control by
  // then.
  focus = {};
  if (in_dialog_) {
    auto* b = button(QStringLiteral("master-fetch-%1").arg(item.index), QStringLiteral("Fetch now"),
                     ButtonStyle::Secondary, S.compact_button, controls);
    const bool running = fetch && std::holds_alternative<Fetch::Running>(fetch->value);
    b->tooltip(ui::qtext(fmt::format("Fetch {} now", row.name))).disabled(running).track_focus();
    // The handler keeps its own copy of the row, because the vector the row came from ends with
    // the render that built it.
    b->on_click([this, row] { fetch_now(row); });
    cl->addWidget(b);
    focus.fetch = b;
    // Offered for the servers that are not favourites yet, and only while there are some.
    // While a fetch runs, the button shown before it keeps its room, hidden.
    const auto room = running ? import_room_.find(row.id) : import_room_.end();
    if (room != import_room_.end()) {
      auto* held = button(
          QString(), ui::qtext(fmt::format("Import {}", qlm_core::text::grouped(room->second))),
          ButtonStyle::Secondary, S.compact_button, controls);
      cl->addWidget(held);
      keep_room(held);
    } else if (const std::size_t fresh = fresh_servers(row); fresh > 0) {
      auto* imp = button(QStringLiteral("master-import-%1").arg(item.index),
                         ui::qtext(fmt::format("Import {}", qlm_core::text::grouped(fresh))),
                         ButtonStyle::Secondary, S.compact_button, controls);
      imp->tooltip(
             ui::qtext(fmt::format("Import {} servers from {} into Favorites", fresh, row.name)))
          .shortcut(
              QStringLiteral("Copy these servers into Favorites (only addresses not there yet)"))
          .track_focus()
          .on_click([this, row] { import_to_favorites(row); });
      cl->addWidget(imp);
      focus.import = imp;
    }
  }
  if (row.is_custom) {
    auto* rm = button(QStringLiteral("master-remove-%1").arg(item.index), QStringLiteral("Remove"),
                      ButtonStyle::Danger, S.compact_button, controls);
    rm->tooltip(ui::qtext(fmt::format("Remove {}", row.name))).track_focus();
    rm->on_click([this, id = row.id] { remove_custom(id); });
    cl->addWidget(rm);
    focus.remove = rm;
  }
  auto* check = new kit::checkbox::Checkbox(QStringLiteral("master-enabled-%1").arg(item.index),
                                            QStringLiteral("Enabled"), row.enabled, controls);
  // The handler holds a guarded pointer, which turns null when the picker is deleted, so a late
  // change is ignored.
  QPointer<MastersPicker> self(this);
  check->on_change([self, id = row.id](bool on) {
    if (self) self->set_master_enabled(id, on);
  });
  cl->addWidget(check);
  focus.enable = check;
  layout->addWidget(controls, 0);
  frame->setAccessibleName(ui::qtext(accessible_label(row, live.text)));
  return frame;
}

// Picks the message for a list without rows. The order of the cases is the order in which filters
// are undone: with both a query and a region set, clearing the search is offered first, and the
// region's message follows if the list is still empty. A directory warning is reported only when
// no filter can explain the emptiness.
QWidget* MastersPicker::build_empty(const std::vector<MasterRow>&) {
  kit::empty_state::EmptyState* state = nullptr;
  const auto [dir_text, warning] =
      masters_ ? masters_->directory_line() : std::pair<std::string, bool>{};
  if (!query_.empty()) {
    state = new kit::empty_state::EmptyState(
        QStringLiteral("masters-no-match"),
        ui::qtext(fmt::format("No master server matches \u201c{}\u201d", query_)));
    with_icon(*state, list_empty::Icon::Magnifier);
    auto* b = button(QStringLiteral("masters-clear-search"), QStringLiteral("Clear search"),
                     ButtonStyle::Secondary, S.button, state);
    b->on_click([this] { clear_search(); });
    state->primary(b);
    // The look is set after primary() has taken the button, so this setting is the last one to
    // apply.
    b->style(ButtonStyle::Secondary);
  } else if (region_ != kAllRegions) {
    state = new kit::empty_state::EmptyState(
        QStringLiteral("masters-no-region"),
        ui::qtext(fmt::format("No master server lists {}", region_name(region_))));
    with_icon(*state, list_empty::Icon::Magnifier)
        .text(QStringLiteral("Masters that list no region only show under All regions."));
    auto* b = button(QStringLiteral("masters-all-regions"), QStringLiteral("Show all regions"),
                     ButtonStyle::Secondary, S.button, state);
    b->on_click([this] { show_all_regions(); });
    state->primary(b);
    b->style(ButtonStyle::Secondary);
  } else if (warning) {
    state = new kit::empty_state::EmptyState(QStringLiteral("masters-dir-failed"),
                                             QStringLiteral("Directory unavailable"));
    with_icon(*state, list_empty::Icon::Plug);
    if (masters_->directory_error()) state->text(ui::qtext(*masters_->directory_error()));
    auto* b = button(QStringLiteral("masters-dir-retry"), QStringLiteral("Try again"),
                     ButtonStyle::Secondary, S.button, state);
    b->tooltip(QStringLiteral("Fetch the master server directory again")).on_click([this] {
      retry_directory();
    });
    state->primary(b);
    b->style(ButtonStyle::Secondary);
  } else {
    state = new kit::empty_state::EmptyState(
        QStringLiteral("masters-none"), QStringLiteral("The directory lists no master servers"));
    with_icon(*state, list_empty::Icon::ServerList)
        .text(QStringLiteral("Add a custom master below."));
  }
  state->compact(true);
  // All the messages get the same height, so going from one to another does not move what lies
  // below.
  state->setFixedHeight(px(S.empty_height));
  return state;
}

namespace {

// The maker's master while it is off: the introduction offers to turn it on.
const MasterRow* maker_to_enable(const std::vector<MasterRow>& all) {
  for (const auto& row : all) {
    // The first row with this id decides. The pointer leads into the caller's vector and is valid
    // only as long as that vector is.
    if (row.id == "vantro") return row.enabled ? nullptr : &row;
  }
  return nullptr;
}

}  // namespace

// The introduction with up to two buttons. The maker's button takes the primary place when it is
// offered, otherwise the custom one does; with the maker's master on and the form open there is
// none. render() compares these same conditions in its own short signature, so a new button needs
// a mark there too.
QWidget* MastersPicker::build_intro(const std::vector<MasterRow>& all) {
  auto* intro = new kit::empty_state::EmptyState(QStringLiteral("masters-intro"),
                                                 QStringLiteral("Choose master servers"));
  with_icon(*intro, list_empty::Icon::ServerList)
      .text(QStringLiteral("A master server lists many game servers. Turn on the ones you want; "
                           "their servers show up here, merged and pinged."));
  intro->set_inline(true);
  std::vector<Button*> buttons;
  if (const MasterRow* row = maker_to_enable(all)) {
    auto* b =
        button(QString::fromLatin1(kEnableMakerId), ui::qtext(fmt::format("Enable {}", row->name)),
               ButtonStyle::Secondary, S.button, intro);
    b->tooltip(ui::qtext(fmt::format("Turn on the {} master server", row->name)))
        .on_click([this, id = row->id] { enable_master(id); });
    buttons.push_back(b);
  }
  if (!adding_) {
    auto* b = button(QStringLiteral("master-intro-add"), QStringLiteral("Add a custom master…"),
                     ButtonStyle::Secondary, S.button, intro);
    b->tooltip(QStringLiteral("Add a custom master server")).track_focus().on_click([this] {
      open_custom_form();
    });
    buttons.push_back(b);
  }
  if (!buttons.empty()) intro->primary(buttons[0]);
  if (buttons.size() > 1) intro->secondary(buttons[1]);
  for (auto* b : buttons) b->style(ButtonStyle::Secondary);
  return intro;
}

void MastersPicker::rebuild_list(const std::vector<Item>& items, const Visible& visible,
                                 const std::vector<MasterRow>& all, std::int64_t now) {
  // The focused control of a row is found again by its row and kind after the rebuild.
  std::optional<std::pair<std::string, int>> focused;
  for (const auto& [id, f] : row_focus_) {
    // The positions 0 to 3 stand for enable, fetch, import and remove, and must match the second
    // array at the end of this method. The search has to run before build_row() clears these
    // pointers.
    const QPointer<QWidget> slots[] = {f.enable, f.fetch, f.import, f.remove};
    for (int k = 0; k < 4; ++k) {
      if (slots[k] && slots[k]->hasFocus()) focused = std::pair{id, k};
    }
  }
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("masters-list-content"));
  auto* l = vbox(content, 0);
  bool first = true;
  std::size_t position = 0;
  for (const auto& item : items) {
    if (const auto* h = std::get_if<Item::Header>(&item.value)) {
      // Headers and rows share one running position, so a header's object name tells its place in
      // the whole list, not its number among the headers.
      l->addWidget(header(*h, position++, content));
      // The first row after a header draws no separator of its own.
      first = true;
      continue;
    }
    ++position;
    auto* row = build_row(std::get<Item::Row>(item.value), now, first);
    row->setParent(content);
    l->addWidget(row);
    first = false;
  }
  if (items.empty()) l->addWidget(build_empty(all));
  // The total counts every match, while rows may have been cut to a limit. With 250 matches and
  // 200 rows, the closing line speaks of 50 more.
  if (visible.total > visible.rows.size()) {
    auto* more = new TextLine(S.more, content);
    more->setObjectName(QStringLiteral("masters-more"));
    more->set_text(ui::qtext(more_text(visible.total - visible.rows.size())));
    more->setContentsMargins(px(S.row_pad_side), px(S.row_pad_v), px(S.row_pad_side),
                             px(S.row_pad_v));
    l->addWidget(more);
  }
  l->addStretch(1);
  content->setAutoFillBackground(false);
  // The scroll area takes ownership of the new content and deletes the old one with its rows. The
  // guarded pointers to the old controls become null here.
  list_->setWidget(content);
  // setWidget() turns the background filling on, so it is switched off again; otherwise the
  // content would cover the list's own fill.
  content->setAutoFillBackground(false);
  // In the dialog the list is as tall as its rows, up to its limit.
  if (in_dialog_) {
    // The frame is counted at the top and at the bottom: rows of 180 px in a frame of 1 px need
    // 182. Without it a short list would scroll by those two pixels.
    const int rows_height = content->sizeHint().height() + 2 * list_->frameWidth();
    list_->setFixedHeight(std::min(rows_height, px(S.dialog_list_max)));
  }
  if (focused) {
    // A row that is no longer listed has only null pointers here, as its widgets went with the old
    // content, and then no control takes the focus.
    const auto& f = row_focus_[focused->first];
    const QPointer<QWidget> slots[] = {f.enable, f.fetch, f.import, f.remove};
    // An import button gone after its import hands the focus to the row's fetch button.
    const int kind = !slots[focused->second] && focused->second == 2 ? 1 : focused->second;
    if (slots[kind]) slots[kind]->setFocus(Qt::OtherFocusReason);
  }
}

std::string MastersPicker::row_signature(const Item::Row& item, std::int64_t now) const {
  // Everything build_row shows or decides on, so a row is never left showing old values.
  const auto& row = item.row;
  const auto tone = [](const Line& line) {
    return fmt::format("{}{};", int(line.tone), line.text);
  };
  // The unit separators keep neighbouring fields apart, so "ab" and "c" do not read the same as
  // "a" and "bc". A missing description is written as a record separator and thus differs from an
  // empty one.
  std::string out =
      fmt::format("R{}\x1f{}\x1f{}\x1f{}{}{}\x1f{}\x1f{}\x1f{}\x1f", item.index, row.id, row.name,
                  row.enabled, item.grouped, row.is_custom, detail_text(row, item.grouped),
                  row.regions_text(), row.description.value_or("\x1e"));
  out += row.target() + "\x1f" + tone(row_live_line(row, now));
  const auto it = fetches_.find(row.id);
  const Fetch* fetch = it == fetches_.end() ? nullptr : &it->second;
  if (row.enabled) {
    if (auto status = masters_->status(row.id)) {
      if (auto line = load_line(*status, fetch)) out += tone(*line);
    }
  }
  if (auto line = fetch_line(fetch)) out += tone(*line);
  if (fetch && std::holds_alternative<Fetch::Running>(fetch->value)) {
    const auto room = import_room_.find(row.id);
    // The reserved room is part of the text because the hidden button's width depends on its
    // count.
    out += fmt::format("running{}", room == import_room_.end() ? 0 : room->second);
  }
  if (auto servers = servers_of(row.id)) out += fmt::format("S{}", servers->size());
  // The count of servers not yet in Favorites can change while the master's list stays the same,
  // for example after an import, so it is listed apart from the size.
  if (in_dialog_) out += fmt::format("+{}", fresh_servers(row));
  return out + ";";
}

// Brings the whole picker in line with the state. It can be called directly or by the timer: a
// direct call clears the pending flag, and a timer already started then merely runs it once more,
// with unchanged signatures leaving the list and the introduction alone.
void MastersPicker::render() {
  render_pending_ = false;
  if (!masters_) return;
  const auto all = state::masters::rows(*masters_);
  const auto visible = visible_rows();
  const auto items = panels::masters_picker::layout(visible.rows);
  const auto now = now_seconds();
  const auto [dir_text, warning] = masters_->directory_line();
  std::size_t enabled = 0;
  for (const auto& r : all) enabled += r.enabled ? 1 : 0;
  // This has to come before the signature and the rebuild, since both read the counts through
  // fresh_servers().
  count_fresh_servers(items);

  // The list's widgets are rebuilt only when something they show changed.
  std::string signature =
      fmt::format("{}|{}|{}|{}|{}|", query_, region_, warning, adding_, now / 60);
  for (const auto& item : items) {
    if (const auto* h = std::get_if<Item::Header>(&item.value)) {
      signature += fmt::format("H{}{};", h->operator_name, h->count);
      continue;
    }
    signature += row_signature(std::get<Item::Row>(item.value), now);
  }
  if (signature != list_signature_) {
    // The new signature is stored before the widgets are built.
    list_signature_ = std::move(signature);
    rebuild_list(items, visible, all, now);
  }

  if (!in_dialog_) {
    // Built again only when its buttons change, so a focused button keeps the focus.
    std::string intro = adding_ ? "+" : "-";
    if (const MasterRow* row = maker_to_enable(all)) intro += row->name;
    if (!intro_ || intro != intro_signature_) {
      intro_signature_ = std::move(intro);
      // The old introduction leaves its holder as it is deleted, so the layout never has two of
      // them side by side.
      delete intro_;
      intro_ = build_intro(all);
      intro_slot_->layout()->addWidget(intro_);
    }
  }
  // The last argument tells whether a filter is active, so the summary can word a narrowed list
  // differently from a full one.
  summary_->set_text(ui::qtext(
      summary_text(all.size(), enabled, visible.total, !query_.empty() || region_ != kAllRegions)));
  TextStyle dir_style = S.directory_line;
  if (warning) dir_style.color = S.warning;
  directory_line_->set_style(dir_style);
  directory_line_->set_text(ui::qtext(dir_text));
  directory_line_->set_elide(true);
  // This button only stands beside rows. An empty list speaks through its own message, which has a
  // retry button for a failed directory.
  retry_->setVisible(warning && !items.empty());

  // In the main window the introduction holds the button that opens the form, so this row is for
  // the dialog only.
  custom_closed_->setVisible(in_dialog_ && !adding_);
  // Added or cancelled, the form gives a focus it held to the button that opens it.
  if (!adding_) ui::hand_over_focus(custom_form_, custom_opener());
  // The form is hidden only after it has given up the focus. Hiding it first would let Qt move the
  // focus to some other control.
  custom_form_->setVisible(adding_);
  // An address of nothing but spaces counts as empty. This only disables the button; Enter in a
  // field still reaches add_custom(), which reports the error.
  add_button_->disabled(model::text::trim(custom_address_->text()).empty());
  TextStyle hint = S.hint;
  if (custom_error_) {
    hint.color = S.error;
    custom_hint_->set_style(hint);
    custom_hint_->set_text(ui::qtext(*custom_error_));
  } else {
    custom_hint_->set_style(hint);
    custom_hint_->set_text(QStringLiteral(
        "A classic master is host:port (addresses only, port 27010 by default); a qlm-master is "
        "the http(s) URL of its /v1/servers (names and groups too). Custom masters stay on this "
        "computer."));
  }
  // The picker's own notice, else a failed save of masters.json in red.
  if (notice_) {
    TextStyle s = S.notice;
    notice_line_->set_style(s);
    notice_line_->set_text(ui::qtext(*notice_));
    notice_line_->show();
  } else if (masters_->file_error()) {
    TextStyle s = S.notice;
    s.color = S.error;
    notice_line_->set_style(s);
    notice_line_->set_text(ui::qtext(*masters_->file_error()));
    notice_line_->show();
  } else {
    notice_line_->hide();
  }
  // This runs after the parts have their texts and visibility, because the sum depends on both.
  fit_page();
  // Sent last, so that listeners find the finished widgets, for instance when they ask for
  // tab_order().
  Q_EMIT rendered();
}

void MastersPicker::paintEvent(QPaintEvent*) {
  // In the dialog the picker paints nothing, and the dialog's own background shows through.
  if (in_dialog_) return;
  QPainter p(this);
  p.fillRect(rect(), S.pane_fill);
}

}  // namespace panels::masters_picker
