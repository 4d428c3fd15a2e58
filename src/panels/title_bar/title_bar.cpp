/*
 * Builds the title row and the source strip below it, and keeps them in step with the browser and
 * the window. Input in the filter, checkbox and group select goes to the browser; its change
 * notices come back through on_browser_changed, which syncs the groups and renders. render() picks
 * the layout mode and updates the controls, then place() sets the geometry by hand, and measure()
 * schedules another render when the cluster's width has changed, so a layout may take two passes
 * to settle. Buttons and menu entries dispatch actions by name from the bar.
 */
#include "panels/title_bar/title_bar.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "icons/icons.h"
#include "keys/actions.h"
#include "keys/shortcuts.h"
#include "kit/button/button.h"
#include "kit/checkbox/checkbox.h"
#include "kit/label/label.h"
#include "kit/menu/context_menu.h"
#include "kit/select/select.h"
#include "kit/style/text.h"
#include "kit/text_input/text_input.h"
#include "kit/text_input/text_input_view.h"
#include "model/text/text.h"
#include "panels/source_strip/source_strip.h"
#include "panels/title_bar/caption_button.h"
#include "panels/title_bar/drag_area.h"
#include "panels/title_bar/groups.h"
#include "panels/title_bar/mode.h"
#include "state/browser/browser.h"
#include "ui/action.h"
#include "ui/dispatcher.h"
#include "ui/key_context.h"

namespace panels::title_bar {

namespace {

using kit::button::Button;
using kit::text_input::TextInputEvent;

// The title row: paints its background and asks the bar to lay it out when its size changes.
class TitleRow : public QWidget {
 public:
  TitleRow(const TitleBarStyle& s, std::function<void()> on_resize, QWidget* parent)
      : QWidget(parent), s_(s), on_resize_(std::move(on_resize)) {
    setObjectName("title-bar");
    setFixedHeight(int(s_.row_height));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), s_.background);
  }
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    // The row's parts are not in a Qt layout, so nothing would move them on a resize without this
    // call.
    if (on_resize_) on_resize_();
  }

 private:
  const TitleBarStyle& s_;
  std::function<void()> on_resize_;
};

// The function-local static is built once and lives until the program ends, so the returned
// reference stays valid.
const kit::style::SelectStyle& group_select_style() {
  static const kit::style::SelectStyle style = [] {
    kit::style::SelectStyle s = kit::style::kSelect;
    s.height = kTitleBar.control_height;
    return s;
  }();
  return style;
}

// Both sides of the comparison in on_browser_changed go through this, so " Dust " and "dust" count
// as the same query.
std::string normalised_query(std::string_view text) {
  return model::text::lower(model::text::trim(text));
}

}  // namespace

// An option left unset falls back to the process-wide mode, the platform or the registered
// shortcuts. The add and refresh buttons are not made here but by render(), because their shape
// depends on the layout mode. Without a browser the bar still builds, only without a strip and
// without change notices.
TitleBar::TitleBar(state::browser::Browser* browser, std::shared_ptr<const icons::Icons> icons,
                   QWidget* parent, TitleBarOptions options)
    : QWidget(parent),
      browser_(browser),
      icons_(std::move(icons)),
      own_(options.own_buttons.value_or(own_buttons_mode())),
      system_buttons_(options.system_buttons.value_or(system_buttons_in_row())),
      shortcuts_(options.shortcuts ? std::move(options.shortcuts)
                                   : ShortcutLookup(keys::shortcut_label)),
      window_actions_(options.window ? std::move(*options.window) : WindowActions::platform()) {
  ui::set_key_context(this, "TitleBar");
  ui::on_action<keys::ClearFilter>(this, [this] { clear_filter(); });
  if (icons_ && icons_->app_icon()) {
    app_icon_ = QPixmap(QString::fromStdString(icons_->app_icon()->string()));
  }

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  row_ = new TitleRow(
      s_, [this] { place(); }, this);
  column->addWidget(row_);

  left_ = new DragArea("title-drag", row_);
  middle_ = new DragArea("title-drag-middle", row_);
  for (DragArea* area : {left_, middle_}) {
    area->on_press([this] {
      // The window is looked up at each press, so the bar may move to another window after this is
      // set up.
      if (window_actions_.start_move) window_actions_.start_move(top_window());
    });
    area->on_double_click([this] {
      if (window_actions_.double_click) window_actions_.double_click(top_window());
    });
  }

  // 1. The filter input.
  input_ = new kit::text_input::TextInput("Filter servers",
                                          "Filter servers\u2026 (name, map, IP, subnet)", this);
  input_->set_context("filter");
  input_view_ = new kit::text_input::TextInputView(input_, row_);

  // 2. The group select.
  select_ = new kit::select::Select("Group filter", {kAllGroups, kNoGroup}, 0,
                                    s_.group_select_width, nullptr, group_select_style());

  // The right-hand cluster.
  cluster_ = new QWidget(row_);
  cluster_->setObjectName("title-controls");
  // Its size changes when a control changes its own: the row is laid out again.
  cluster_->installEventFilter(this);
  auto* cluster_row = new QHBoxLayout(cluster_);
  cluster_row->setContentsMargins(0, 0, 0, 0);
  cluster_row->setSpacing(int(s_.cluster_gap));

  hide_offline_ = new kit::checkbox::Checkbox("hide-offline", "Hide Offline", false);
  hide_offline_->on_change([this](bool hide) {
    // The browser holds the setting; render() sets the box again from the active list's filter, so
    // it follows a change of list.
    if (browser_) browser_->set_hide_offline(hide);
  });
  cluster_row->addWidget(hide_offline_, 0, Qt::AlignVCenter);

  group_box_ = new QWidget;
  auto* group_row = new QHBoxLayout(group_box_);
  group_row->setContentsMargins(0, 0, 0, 0);
  group_row->setSpacing(int(s_.group_gap));
  group_text_ = new kit::label::Label("group-text", s_.group_font, s_.group_text);
  group_text_->set_text("Group");
  group_row->addWidget(group_text_, 0, Qt::AlignVCenter);
  group_row->addWidget(select_, 0, Qt::AlignVCenter);
  cluster_row->addWidget(group_box_, 0, Qt::AlignVCenter);

  buttons_box_ = new QWidget;
  auto* buttons_row = new QHBoxLayout(buttons_box_);
  buttons_row->setContentsMargins(0, 0, 0, 0);
  buttons_row->setSpacing(int(s_.button_gap));
  add_menu_ = new Button("add-menu");
  add_menu_->glyph(QString::fromUtf8("\u25BE"))
      .height(s_.control_height)
      .width(s_.square)
      .tooltip("More ways to add servers")
      .accessible_label("More ways to add servers")
      .on_click([this] { open_menu(); });
  settings_ = new Button("settings");
  settings_->glyph(QString::fromUtf8("\u2699"))
      .height(s_.control_height)
      .width(s_.square)
      .tooltip("Settings")
      .accessible_label("Settings")
      .on_click([this] { dispatch(keys::OpenSettings::name); });
  if (auto text = shortcut_text(shortcuts_, "Settings")) settings_->shortcut(*text);
  buttons_row->addWidget(add_menu_);
  buttons_row->addWidget(settings_);
  cluster_row->addWidget(buttons_box_, 0, Qt::AlignVCenter);

  captions_ = new QWidget;
  captions_->setObjectName("caption-buttons");
  captions_->setFixedHeight(int(s_.row_height));
  auto* caption_row = new QHBoxLayout(captions_);
  caption_row->setContentsMargins(0, 0, 0, 0);
  caption_row->setSpacing(0);
  minimise_ = caption_button(CaptionKind::Minimise);
  maximise_ = caption_button(CaptionKind::Maximise);
  close_ = caption_button(CaptionKind::Close);
  minimise_->set_on_click([this] {
    if (window_actions_.minimise) window_actions_.minimise(top_window());
  });
  maximise_->set_on_click([this] {
    if (window_actions_.toggle_maximise) window_actions_.toggle_maximise(top_window());
  });
  close_->set_on_click([this] {
    if (window_actions_.close) window_actions_.close(top_window());
  });
  for (auto* b : {minimise_, maximise_, close_}) caption_row->addWidget(b);
  // The cluster's 8 px gap is the spacer before the window buttons.
  cluster_row->addWidget(captions_, 0, Qt::AlignVCenter);
  captions_->setVisible(own_);

  // 3. Subscriptions: the filter input, the group select, the browser, the window.
  input_->events().subscribe(this, [this](TextInputEvent e) { on_filter_event(e); });
  select_->events().subscribe(this,
                              [this](const kit::select::SelectEvent& e) { on_select_event(e); });
  if (browser_) ui::observe(browser_.data(), this, [this] { on_browser_changed(); });
  watch_window();

  // 4. The source strip as the second row.
  if (browser_) set_source_strip(new source_strip::SourceStrip(*browser_));

  // 5. The select starts with the active list's groups.
  sync_groups();
  // sync_groups returns without rendering when the names equal the stored ones, so the first
  // render has to be asked for here.
  render();
}

TitleBar::~TitleBar() {
  // The menu is built on the top window rather than on the bar, so one still open is deleted
  // explicitly.
  if (menu_) delete menu_.data();
}

// --- parts that change with the layout mode ---------------------------------------------

void TitleBar::build_add(bool compact) {
  auto* next = new Button("add");
  next->glyph("+")
      .height(s_.control_height)
      .tooltip("Add server")
      .accessible_label("Add server")
      .on_click([this] { dispatch(keys::AddServer::name); });
  // The label and the fixed width exclude each other, so a mode change makes a new button instead
  // of altering the old one.
  if (compact) {
    next->width(s_.square);
  } else {
    next->label("Add");
  }
  if (auto text = shortcut_text(shortcuts_, "Add server")) next->shortcut(*text);
  Button* old = add_;
  add_ = next;
  swap_button(old, next, 0);
}

// No caption is set here: in the wide mode render() adds "Refresh" or "Refreshing" right after the
// rebuild, and in the compact mode the glyph stands alone.
void TitleBar::build_refresh(bool compact) {
  auto* next = new Button("refresh");
  next->glyph(QString::fromUtf8("\u21BB"))
      .height(s_.control_height)
      .width(compact ? s_.square : s_.refresh_width)
      .tooltip("Refresh all servers")
      .accessible_label("Refresh all servers")
      .on_click([this] { dispatch(keys::Refresh::name); });
  if (auto text = shortcut_text(shortcuts_, "Refresh all servers")) next->shortcut(*text);
  Button* old = refresh_;
  refresh_ = next;
  swap_button(old, next, -1);
}

// Puts a rebuilt button where the old one was (keeping its focus), or at `index` of the
// button row the first time (-1: at the end).
void TitleBar::swap_button(Button* old, Button* next, int index) {
  auto* row = static_cast<QHBoxLayout*>(buttons_box_->layout());
  if (!old) {
    row->insertWidget(index, next);
    return;
  }
  const bool focused = old->hasFocus();
  // replaceWidget hands back the layout item that held the old button, and the caller owns it;
  // deleting the item leaves the button itself alive.
  delete row->replaceWidget(old, next);
  // Shown before the focus is passed on, since a hidden widget does not take the keyboard focus at
  // once.
  next->show();
  if (focused) next->setFocus(Qt::OtherFocusReason);
  // The old button is out of the layout but still a child of the box, so it is hidden now.
  // Deleting it through the event loop keeps it alive for any of its own handlers still on the
  // stack.
  old->hide();
  old->deleteLater();
}

// A new widget joins the focus chain at its end, so after a rebuild the chain is set again pair by
// pair. All seven widgets must exist by then.
void TitleBar::update_tab_order() {
  QWidget* order[] = {input_view_, hide_offline_, select_, add_, add_menu_, settings_, refresh_};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

// --- render ------------------------------------------------------------------------------

QWidget* TitleBar::top_window() const {
  return window();
}

bool TitleBar::refreshing() const {
  if (!browser_) return false;
  auto& list = browser_->active_list();
  return list.fetching() || list.running();
}

bool TitleBar::offline_hidden() const {
  if (!browser_) return false;
  return browser_->active_list().list().filter().hide_offline;
}

void TitleBar::render() {
  ++renders_;
  const QWidget* w = top_window();
  mode_ = layout_mode(w->width(), own_, w->isFullScreen(), system_buttons_, s_);

  // This has to come before the lines below, which use refresh_. Comparing with the mode last
  // built means that a resize rebuilds the buttons only when it crosses the compact threshold.
  if (built_compact_ != mode_.compact) {
    build_add(mode_.compact);
    build_refresh(mode_.compact);
    built_compact_ = mode_.compact;
    update_tab_order();
  }
  group_text_->setVisible(!mode_.compact);

  const bool busy = refreshing();
  // Buttons rebuild their tooltip on every change: only real changes reach them, so a
  // tooltip stays up while query answers arrive.
  const QString caption = busy ? "Refreshing" : "Refresh";
  if (!mode_.compact && refresh_->caption() != caption) refresh_->label(caption);
  if (refresh_->disabled() != busy) refresh_->disabled(busy);
  hide_offline_->set_checked(offline_hidden());
  if (add_menu_->is_selected() != !menu_.isNull()) add_menu_->selected(!menu_.isNull());

  captions_->setVisible(mode_.own_buttons_shown);
  maximise_->set_kind(w->isMaximized() ? CaptionKind::Restore : CaptionKind::Maximise);
  // Must stay equal to the spacer in left_content_width, which reserves the room that this spacer,
  // the icon and the name take up.
  const int spacer =
      mode_.left_inset - int(s_.left_gap) + (mode_.own_buttons_shown ? int(s_.own_inset_extra) : 0);
  left_->set_brand(app_icon_, "Tarvik", std::max(0, spacer));
  // Comes last because it reads the mode and the name's width set above.
  place();
}

void TitleBar::place() {
  // The row can report a resize while the constructor is still at work. cluster_ is made after the
  // drag areas and the input view, so once it is set the other parts used here exist too.
  if (!row_ || !cluster_) return;
  const int right = cluster_->sizeHint().width();
  const int left_content = left_content_width(mode_, left_->name_width(), s_);
  // right_width_ is the width stored by the last measure() and sets the left area's minimum;
  // `right` is what the cluster asks for now and sets its span. They may differ for one pass.
  const RowGeometry g =
      place_row(row_->width(), top_window()->width(), mode_, right_width_, right, left_content, s_);
  const int h = int(s_.row_height);
  left_->setGeometry(g.left.x, 0, g.left.width, h);
  const int input_h = input_view_->height();
  input_view_->setGeometry(g.filter.x, (h - input_h) / 2, g.filter.width, input_h);
  middle_->setGeometry(g.middle.x, 0, g.middle.width, h);
  cluster_->setGeometry(g.right.x, 0, g.right.width, h);
  measure();
}

void TitleBar::measure() {
  // Rounded to whole pixels; only a change of 1 px or more lays the row out again.
  const float measured = std::round(static_cast<float>(cluster_->width()));
  // This ends the cycle of place, measure and render. With 412 stored and 430 measured, 430 is
  // stored and a render scheduled; that pass measures 430 again and stops.
  if (std::fabs(measured - right_width_) < 1.0f) return;
  right_width_ = measured;
  schedule_render();
}

// Merges requests made before control returns to the event loop into one render. The flag is
// cleared before render(), so a request made during it gets a pass of its own. With the bar as the
// timer's context, nothing runs after the bar is destroyed.
void TitleBar::schedule_render() {
  if (render_pending_) return;
  render_pending_ = true;
  QTimer::singleShot(0, this, [this] {
    render_pending_ = false;
    render();
  });
}

void TitleBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  render();
}

// --- the window ----------------------------------------------------------------------------

void TitleBar::watch_window() {
  QWidget* w = window();
  if (watched_window_ == w) return;
  if (watched_window_ && watched_window_ != this) watched_window_->removeEventFilter(this);
  watched_window_ = w;
  if (w != this) w->installEventFilter(this);
}

bool TitleBar::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // Qt sends ParentChange only to the widget that was moved, so a bar whose ancestor went to
  // another window is caught at its next Show.
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
    watch_window();
    render();
  } else if (event->type() == QEvent::WindowStateChange && window() == this) {
    render();
  }
  return handled;
}

bool TitleBar::eventFilter(QObject* watched, QEvent* event) {
  // The filter sees the request before the cluster has handled it, so the render is put off until
  // the new size hint can be read.
  if (watched == cluster_ && event->type() == QEvent::LayoutRequest) schedule_render();
  if (watched == watched_window_.data() &&
      (event->type() == QEvent::Resize || event->type() == QEvent::WindowStateChange)) {
    // The compact threshold and the left area's minimum depend on the window's width, not on the
    // row's alone.
    render();
  }
  return QWidget::eventFilter(watched, event);
}

// --- the browser, the filter and the groups -----------------------------------------------

void TitleBar::on_filter_event(TextInputEvent event) {
  if (event != TextInputEvent::Changed || !browser_) return;
  const std::string text = input_->text();
  // Stored before the browser is told, so that on_browser_changed already compares with the new
  // query.
  sent_query_ = normalised_query(text);
  browser_->set_query(text);
}

void TitleBar::on_select_event(const kit::select::SelectEvent& event) {
  if (!browser_) return;
  // The count locates the last entry, "No group"; group_names_ must be the names the options on
  // show were built from.
  const auto count = static_cast<std::size_t>(select_->options().size());
  auto filter = filter_for_position(event.index, count, group_names_);
  applied_position_ = event.index;
  set_group_filter(*browser_, std::move(filter));
}

void TitleBar::on_browser_changed() {
  if (!browser_) return;
  sync_groups();
  // A query reset elsewhere empties the field; a change of the field still on its way to the
  // browser is not undone.
  const std::string& text = input_->text();
  // If "dust" was sent and the browser's query is now empty, a field still reading "dust" is
  // cleared. If it already reads "dust2" and that change has not been handled yet, it differs from
  // sent_query_ and stays. Text made only of blanks is left alone.
  if (browser_->query().empty() && !model::text::trim(text).empty() &&
      normalised_query(text) == sent_query_) {
    input_->clear();
  }
  // The same rule for the select: it goes back to position 0 only while it shows the position last
  // applied, so a choice whose event is still to come is kept.
  if (browser_->group_filter.kind == model::list::GroupFilter::Kind::Any &&
      select_->selected() != 0 && select_->selected() == applied_position_ &&
      !select_->options().isEmpty()) {
    applied_position_ = 0;
    select_->set_selected(0);
  }
  render();
}

void TitleBar::sync_groups() {
  if (!browser_) return;
  const std::vector<std::string> names = browser_->active_list().list().groups();
  if (names == group_names_) return;
  std::size_t position = 0;
  // The position is found again from the filter because the same choice may move: when two names
  // become three, "No group" goes from position 3 to 4.
  if (auto found = position_for_filter(browser_->group_filter, names)) {
    position = *found;
  } else {
    // The filtered group no longer exists, and keeping its filter would contradict the "All
    // Groups" entry shown. If the browser's notice arrives during this call, the nested sync finds
    // position 0 for the cleared filter and does not clear again.
    clear_group_filter(*browser_);
  }
  group_names_ = names;
  applied_position_ = position;
  select_->set_options(group_options(group_names_), position);
  render();
}

// The first use empties the field; with the field already empty an event is published instead, so
// that a subscriber can act on it.
void TitleBar::clear_filter() {
  if (!input_->text().empty()) {
    input_->clear();
  } else {
    events_.publish(TitleBarEvent{});
  }
}

void TitleBar::focus_filter() {
  input_->focus_handle().focus(Qt::ShortcutFocusReason);
  QPointer<QWidget> view(input_view_);
  // Queued so that the focus change is finished before the text is selected; the QPointer covers a
  // view destroyed in between.
  QTimer::singleShot(0, this, [view] {
    if (view) ui::dispatch(view.data(), keys::SelectAll::name);
  });
}

// --- buttons and the menu -------------------------------------------------------------------

void TitleBar::dispatch(std::string_view action) {
  ui::dispatch(this, action);
}

void TitleBar::open_menu() {
  if (menu_) {
    // A menu still open is dropped; its focus goes back first so the new one returns there.
    kit::menu::ContextMenu* old = menu_.data();
    // Reset before cancel(), so the dismissed handler no longer recognises this menu and does not
    // run close_menu() on an object deleted two lines below.
    menu_ = nullptr;
    old->cancel();
    delete old;
  }
  // The menu's entries may outlive the bar, so they hold a guarded pointer instead of `this`.
  QPointer<TitleBar> self(this);
  auto items = title_menu_items(
      [self](std::string_view action) {
        if (self) self->dispatch(action);
      },
      shortcuts_);
  auto* menu = kit::menu::ContextMenu::build(top_window(), std::move(items));
  menu->set_width(s_.menu_width);
  QPointer<kit::menu::ContextMenu> weak(menu);
  menu->dismissed().subscribe(this, [this, weak](const kit::menu::Dismiss&) {
    if (weak && menu_ == weak) close_menu();
  });
  menu_ = menu;
  auto* dispatcher = ui::Dispatcher::instance();
  // With no dispatcher the menu counts as opened by pointer.
  menu_by_pointer_ = !dispatcher || !dispatcher->keyboard_modality();
  // The offset starts at the button's top left corner: -278 + 300 = 22 lines up the right edges,
  // and 26 leaves 4 px below the 22 px button.
  menu->show_at(add_menu_->mapTo(top_window(), QPoint(int(s_.menu_dx), int(s_.menu_dy))));
  render();
}

kit::menu::ContextMenu* TitleBar::menu() const {
  return menu_.data();
}

void TitleBar::close_menu() {
  if (!menu_) return;
  kit::menu::ContextMenu* menu = menu_.data();
  // Reset first, so a dismissal reported while hiding finds no menu and returns. This runs from
  // the menu's own event, hence deleteLater() rather than delete.
  menu_ = nullptr;
  menu->hide();
  menu->deleteLater();
  // Opened with the pointer, the "▾" button takes the focus back without a focus ring, even
  // when a key closed the menu; opened from the keyboard, the ring shows where the focus is.
  if (menu_by_pointer_) {
    if (auto* dispatcher = ui::Dispatcher::instance()) dispatcher->set_keyboard_modality(false);
  }
  // With menu_ empty, this takes the selected look off the menu button.
  render();
}

// The bar takes over the strip: the layout makes it a child, and a later call with another strip
// deletes it. Null removes the second row, and passing the current strip changes nothing.
void TitleBar::set_source_strip(QWidget* strip) {
  if (strip_ == strip) return;
  auto* column = static_cast<QVBoxLayout*>(layout());
  if (strip_) {
    column->removeWidget(strip_);
    strip_->deleteLater();
  }
  strip_ = strip;
  if (strip_) column->addWidget(strip_);
}

}  // namespace panels::title_bar
