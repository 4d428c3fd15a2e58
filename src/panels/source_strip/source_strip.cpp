/*
 * Draws the bar with the list tabs, a status text and a row of filter controls, and keeps it in
 * step with the browser. The controls are all made once, hidden, and from then on rendering only
 * updates their texts and picks which of them show. A change in the browser first syncs the filter
 * controls and then renders tabs, status and row, in that order. The row is rebuilt and focus
 * moved only when its set of elements changes, since rendering happens often. Values outside the
 * browser's own filters and lists come through the access callbacks.
 */
#include "panels/source_strip/source_strip.h"

#include <QPainter>
#include <algorithm>
#include <tuple>

#include "core/text/number.h"
#include "keys/actions.h"
#include "keys/label.h"
#include "sources/steam/games.h"
#include "state/browser/browser.h"
#include "ui/action.h"
#include "ui/events.h"
#include "ui/focus.h"

namespace panels::source_strip {

using kit::button::Button;
using kit::button::ButtonStyle;
using state::browser::Browser;

namespace {

// The keystroke is in the key map's notation; keys::label turns it into the text shown with the
// tab.
struct TabSpec {
  const char* label;
  const char* keystroke;
};

// The order must match kSources below and the numeric values of SourceTab, because tabs are
// addressed by position in both directions.
constexpr TabSpec kTabs[] = {{"Favorites", "secondary-alt-1"},
                             {"Internet", "secondary-alt-2"},
                             {"Masters", "secondary-alt-3"},
                             {"History", "secondary-alt-4"}};

// Maps a tab's position to its list: a click on position 2 activates Masters.
constexpr SourceTab kSources[] = {SourceTab::Favorites, SourceTab::Internet, SourceTab::Masters,
                                  SourceTab::History};

QString with_arrow(const QString& label) {
  return label + QStringLiteral(" \u25BE");
}

// Setting a button's texts lays it out again: only on a real change, since the strip renders
// after every batch of query answers.
void set_label(Button* b, const QString& text) {
  if (b->caption() != text) b->label(text);
}
void set_description(Button* b, const QString& text) {
  if (b->accessible_name() != text) b->accessible_label(text);
}

}  // namespace

SourceStrip::SourceStrip(Browser& browser, QWidget* parent)
    : SourceStrip(browser, browser_access(browser), parent) {}

SourceStrip::SourceStrip(Browser& browser, StripAccess access, QWidget* parent)
    : QWidget(parent), browser_(&browser), access_(std::move(access)) {
  setObjectName(QStringLiteral("source-strip"));
  setFixedHeight(int(s_.height));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The controls must exist before the observers are set up and before the first render, which use
  // them without null checks.
  build_controls();
  subscribe_controls();
  ui::observe(&browser, this, [this] {
    sync_filters();
    render();
  });
  // The browser tells only of the shown list; the other tabs' counts change too (an
  // import into Favorites from the Masters tab).
  ui::observe(ui::Entity::any(), this, [this] { sync_counts(); });
  // The observers run only on later changes, so the first state is brought in by hand.
  sync_filters();
  render();
}

SourceStrip::~SourceStrip() {
  // Deletes a menu that is still open, so it does not outlive the strip its entries act on.
  if (open_menu_.menu) delete open_menu_.menu.data();
}

void SourceStrip::build_controls() {
  const auto& shared = browser_->shared();

  QStringList games{QStringLiteral("All games")};
  // Position 0 is "All games" and stays chosen when the shared game matches no known one.
  std::size_t game_pos = 0;
  std::optional<std::size_t> steam_pos;
  QStringList steam_games;
  for (std::size_t i = 0; i < sources::steam::GAMES.size(); ++i) {
    const auto& g = sources::steam::GAMES[i];
    const QString name = QString::fromUtf8(g.name.data(), static_cast<qsizetype>(g.name.size()));
    games.push_back(name);
    steam_games.push_back(name);
    // The game filter has one extra entry in front, the Steam list has none: the game at index 2
    // is position 3 in the first and position 2 in the second.
    if (shared.game == g.app_id) game_pos = i + 1;
    if (shared.steamGame == g.app_id) steam_pos = i;
  }
  if (!steam_pos) {
    // A Steam game outside the known list gets an entry of its own at the end, so the select can
    // still show it. The position is taken before the push: with 10 known games the new entry is
    // number 10.
    steam_pos = steam_games.size();
    steam_games.push_back(QString::fromStdString(sources::steam::game_name(shared.steamGame)));
  }

  tabs_ = new kit::tabs::Tabs(QStringLiteral("source-tabs"), QStringLiteral("Server lists"), this);
  std::vector<kit::tabs::TabItem> items;
  for (const auto& t : kTabs) {
    items.push_back({QString::fromUtf8(t.label), QString::fromStdString(keys::label(t.keystroke))});
  }
  tabs_->set_items(std::move(items)).track_focus();
  // The callbacks hold a guarded pointer and check it, so a click that arrives after the strip is
  // gone does nothing.
  QPointer<SourceStrip> self(this);
  tabs_->on_select([self](std::size_t position) {
    if (self && self->browser_ && position < std::size(kSources)) {
      self->browser_->set_active(kSources[position]);
    }
  });
  tabs_->setFixedHeight(int(s_.height));

  status_ = new StatusLabel(QStringLiteral("source-status"), s_.status_font, this);

  row_ = new StripRow(int(s_.row_gap), this);
  row_->setObjectName(QStringLiteral("filter-row"));

  game_select_ = new kit::select::Select(QStringLiteral("Game filter"), games, game_pos,
                                         s_.game_width, row_, kStripSelect);
  steam_game_select_ = new kit::select::Select(QStringLiteral("Steam game"), steam_games,
                                               *steam_pos, s_.game_width, row_, kStripSelect);
  country_select_ =
      new kit::select::Select(QStringLiteral("Country filter"), {QStringLiteral("Any country")}, 0,
                              s_.country_width, row_, kStripSelect);
  // Entry 0 stands for no region, so a region's value is shifted by one: value 3 selects entry 4.
  const std::size_t region_pos = shared.region ? 1 + shared.region->value() : 0;
  region_select_ = new kit::select::Select(QStringLiteral("Region filter"), region_options({}),
                                           region_pos, s_.region_width, row_, kStripSelect);

  map_input_ = new kit::text_input::TextInput("Map filter", "Map", this);
  map_input_->set_text(shared.map);
  // Starts out equal to the field's text, as both come from the same shared filter.
  synced_map_ = shared.map;
  map_view_ = new kit::text_input::TextInputView(map_input_, row_);
  map_view_->setFixedHeight(int(s_.control_height));

  key_input_ = new kit::text_input::TextInput("Steam Web API key", "Steam Web API key", this);
  key_input_->set_masked(true);
  key_input_->set_mono(true);
  key_view_ = new kit::text_input::TextInputView(key_input_, row_);
  key_view_->setFixedHeight(int(s_.control_height));

  question_ = new StatusLabel(QStringLiteral("key-remove-question"), s_.status_font, row_);

  // Makes a button that opens one menu and files it under its element, where element() and
  // menu_button() look it up. The description gives assistive tools a name, since the caption is
  // set later.
  auto menu = [&](StripMenu kind, Element e, const char* id, const char* description) {
    auto* b = make_button(QString::fromLatin1(id), QString(), ButtonStyle::Ghost);
    b->accessible_label(QString::fromUtf8(description));
    b->on_click([self, kind] {
      if (self) self->show_menu(kind);
    });
    buttons_[e] = b;
  };
  menu(StripMenu::Filters, Element::FiltersMenu, "filters-menu", "Server filters");
  menu(StripMenu::Key, Element::KeyMenu, "key-menu", "Steam Web API key");
  menu(StripMenu::Listing, Element::ListingMenu, "listing-menu", "Servers not listed on Steam");
  menu(StripMenu::Master, Element::MasterMenu, "master-menu", "Master filter");
  buttons_[Element::KeyMenu]->label(with_arrow(QStringLiteral("Key")));
  buttons_[Element::ListingMenu]->label(with_arrow(QStringLiteral("Not listed")));

  // Makes a button that runs a function on the strip. The function gets the strip as an argument
  // rather than capturing it, so the one check of the guarded pointer covers all of these actions.
  auto action = [&](Element e, const char* id, const char* label, ButtonStyle look,
                    std::function<void(SourceStrip&)> fn) {
    auto* b = make_button(QString::fromLatin1(id), QString::fromUtf8(label), look);
    b->on_click([self, fn = std::move(fn)] {
      if (self) fn(*self);
    });
    buttons_[e] = b;
    return b;
  };
  action(Element::MastersManage, "masters-manage", "Manage…", ButtonStyle::Ghost,
         [](SourceStrip& s) { ui::dispatch(&s, ui::Action::of<keys::OpenMasters>()); })
      ->tooltip(
          QStringLiteral("Turn master servers on or off, add your own, import into Favorites"));
  action(Element::ClearHistory, "clear-history", "Clear history", ButtonStyle::Ghost,
         [](SourceStrip& s) { s.access_.clear_history(); });
  action(Element::CheckListing, "check-listing", "Check listing", ButtonStyle::Secondary,
         [](SourceStrip& s) { s.access_.check_listing(); })
      ->tooltip(QStringLiteral(
          "Ask Steam whether each saved server is on its list (one request per IP)"));
  action(Element::RemoveYes, "key-remove-yes", "Remove", ButtonStyle::Danger,
         [](SourceStrip& s) { s.confirm_key_removal(); });
  action(Element::RemoveNo, "key-remove-no", "Cancel", ButtonStyle::Secondary,
         [](SourceStrip& s) { s.cancel_key_removal(); });
  action(Element::KeySave, "key-save", "Save key", ButtonStyle::Primary,
         [](SourceStrip& s) { s.submit_key(); });
  action(Element::KeyCancel, "key-cancel", "Cancel", ButtonStyle::Secondary,
         [](SourceStrip& s) { s.cancel_key_form(); });
  action(Element::KeyGet, "key-get", "Get a key \u2197", ButtonStyle::Ghost, [](SourceStrip& s) {
    s.open_key_page();
  })->accessible_label(QStringLiteral("Get a key"));

  // The row starts with nothing showing, which matches the empty shown_. The first render_row then
  // shows just the elements it chose.
  for (QWidget* w : row_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) w->hide();
}

Button* SourceStrip::make_button(const QString& id, const QString& label, ButtonStyle look) {
  // The row is the button's parent, so the row owns it and the loops over the row's direct
  // children reach it.
  auto* b = new Button(id, row_);
  if (!label.isEmpty()) b->label(label);
  b->style(look).height(s_.control_height);
  return b;
}

// The status comes before the row because a changed row is laid out at once, and that layout
// measures the status text.
void SourceStrip::render() {
  render_tabs();
  render_status();
  render_row();
}

void SourceStrip::render_tabs() {
  if (!browser_) return;
  sync_counts();
  // The enum's numeric value is used as the tab position, which is why SourceTab and kTabs must
  // keep the same order.
  tabs_->set_selected(static_cast<std::size_t>(browser_->active()));
}

// Runs on a notification from any entity, so it compares with the last counts and touches the tabs
// only when one differs.
void SourceStrip::sync_counts() {
  if (!browser_) return;
  std::vector<std::optional<std::uint64_t>> counts;
  std::vector<std::pair<std::size_t, QString>> badges;
  for (std::size_t i = 0; i < std::size(kSources); ++i) {
    std::optional<std::uint64_t> count;
    // A list the browser does not have leaves its count empty. So can list_count, which is told
    // whether the list is loaded or has an error; such a tab gets no badge.
    if (browser_->has_list(kSources[i])) {
      const auto& list = browser_->list(kSources[i]);
      count = list_count(kSources[i] == SourceTab::Favorites, list.loaded(),
                         list.status_text().has_value(), list.list().entries().size());
    }
    if (count) badges.emplace_back(i, QString::fromStdString(qlm_core::text::grouped(*count)));
    // counts keeps a slot for every tab, empty or not, while badges holds only the tabs with a
    // number, each with its position.
    counts.push_back(count);
  }
  if (counts != counts_) {
    counts_ = std::move(counts);
    tabs_->set_badges(std::move(badges));
  }
}

// Gives one entry per tab as of the last sync_counts, with nullopt for a tab without a badge.
std::vector<std::optional<QString>> SourceStrip::tab_badges() const {
  std::vector<std::optional<QString>> out;
  for (const auto& count : counts_) {
    out.push_back(count ? std::optional(QString::fromStdString(qlm_core::text::grouped(*count)))
                        : std::nullopt);
  }
  return out;
}

// Collects the facts the status text depends on and leaves the choice between them to status_line.
void SourceStrip::render_status() {
  if (!browser_) return;
  auto& list = browser_->active_list();
  StatusInput in;
  in.source = browser_->active();
  in.servers = list.list().entries().size();
  in.key_busy = access_.key_busy();
  // This callback may be left unset and then counts as false. The others are called directly and
  // must be set, since calling an empty std::function throws.
  in.key_in_memory = access_.key_in_memory && access_.key_in_memory();
  in.notice = access_.notice();
  in.fetching = list.fetching();
  in.list_error = list.status_text();
  in.loaded = list.loaded();
  in.round = list.running();
  in.listing = access_.listing();
  in.steam_game = sources::steam::game_name(browser_->shared().steamGame);
  in.limit_reached = access_.limit_reached();
  std::tie(in.masters_loading, in.masters_failed) = access_.masters_counts();
  StatusText text = status_line(in);
  // The blank key message replaces the chosen text only while the form is open on the Internet
  // tab, so it does not follow the user to another list.
  if (key_error_ && key_form_open_ && in.source == SourceTab::Internet) {
    text = {kBlankKeyText, true};
  }
  status_->set(QString::fromStdString(text.text), text.error ? s_.status_error : s_.status);
}

RowState SourceStrip::row_state() const {
  RowState r;
  if (!browser_) return r;
  r.source = browser_->active();
  r.key_remove_confirm = key_remove_confirm_;
  r.key_form_open = key_form_open_;
  r.key_missing = access_.key_status() == sources::steam::KeyStatus::Missing;
  // The master rows are built only where they matter; on the other tabs masters_empty stays false.
  if (r.source == SourceTab::Masters) {
    const auto rows = access_.master_rows();
    // none_of is true for an empty range, so having no masters at all counts the same as having
    // them all disabled.
    r.masters_empty =
        std::none_of(rows.begin(), rows.end(), [](const auto& m) { return m.enabled; });
  }
  const auto listing = access_.listing();
  r.listing_finished = listing.has_result;
  r.listing_running = listing.running;
  return r;
}

std::vector<Element> SourceStrip::filter_row() const {
  return row_elements(row_state());
}

QWidget* SourceStrip::element(Element e) const {
  switch (e) {
    case Element::GameSelect:
      return game_select_;
    case Element::SteamGameSelect:
      return steam_game_select_;
    case Element::MapInput:
      return map_view_;
    case Element::RegionSelect:
      return region_select_;
    case Element::CountrySelect:
      return country_select_;
    case Element::KeyInput:
      return key_view_;
    case Element::RemoveQuestion:
      return question_;
    default:
      break;
  }
  // Uses find and not the index operator, which would insert a null button for an unknown element
  // and is not available in a const method.
  auto it = buttons_.find(e);
  return it == buttons_.end() ? nullptr : it->second;
}

Button* SourceStrip::menu_button(StripMenu kind) const {
  switch (kind) {
    case StripMenu::Filters:
      // at() throws for a missing key; build_controls has filed all four menu buttons before this
      // can be called.
      return buttons_.at(Element::FiltersMenu);
    case StripMenu::Key:
      return buttons_.at(Element::KeyMenu);
    case StripMenu::Listing:
      return buttons_.at(Element::ListingMenu);
    case StripMenu::Master:
      return buttons_.at(Element::MasterMenu);
    case StripMenu::None:
      break;
  }
  return nullptr;
}

// Has two halves: texts and button states are refreshed on each call, while showing, hiding and
// laying out happen only when the list of elements differs from shown_.
void SourceStrip::render_row() {
  if (!browser_) return;
  const auto elements = filter_row();
  // Labels and states of the buttons that can show.
  auto& list = browser_->active_list();
  const auto max_ping = browser_->shared().maxPing;
  set_label(buttons_[Element::FiltersMenu],
            with_arrow(filters_label(filters_count(list.list().filter(), max_ping))));
  // Building the label needs a fresh copy of the master rows, so it is skipped while the button is
  // not in the row.
  if (std::find(elements.begin(), elements.end(), Element::MasterMenu) != elements.end()) {
    set_label(buttons_[Element::MasterMenu],
              with_arrow(master_label(access_.master_rows(), browser_->master_filter())));
  }
  for (auto kind : {StripMenu::Filters, StripMenu::Key, StripMenu::Listing, StripMenu::Master}) {
    auto* b = menu_button(kind);
    // Marks the button whose menu is open. The comparison avoids restyling buttons whose state has
    // not changed.
    if (b->is_selected() != (open_menu_.kind == kind)) b->selected(open_menu_.kind == kind);
  }
  const bool checking = access_.listing().running;
  auto* check = buttons_[Element::CheckListing];
  set_label(check, checking ? QStringLiteral("Checking…") : QStringLiteral("Check listing"));
  // The button is disabled during a check, so a second one cannot be started from here.
  if (check->disabled() != checking) check->disabled(checking);
  const bool busy = access_.key_busy();
  auto* save = buttons_[Element::KeySave];
  set_label(save, busy ? QStringLiteral("Saving…") : QStringLiteral("Save key"));
  if (save->disabled() != busy) save->disabled(busy);
  const bool memory = access_.key_in_memory && access_.key_in_memory();
  set_description(save, memory ? QStringLiteral("Keep the Steam Web API key in memory")
                               : QStringLiteral("Save the Steam Web API key in the keychain"));
  question_->set(memory ? QStringLiteral("Remove the Steam key from memory?")
                        : QStringLiteral("Remove the Steam key from the keychain?"),
                 s_.question);

  if (elements == shown_) return;
  // Must run before anything is hidden: when a focused widget is hidden, Qt moves the focus to the
  // next widget in the Tab chain, which could be any control.
  hand_over_key_focus(elements);
  shown_ = elements;
  // Elements that stay are not hidden on the way, so a focused field keeps the focus.
  for (QWidget* w : row_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (std::none_of(elements.begin(), elements.end(),
                     [&](Element e) { return element(e) == w; })) {
      w->hide();
    }
  }
  // Null for the first element, which has no left neighbour. For a row of A, B and C the pairs set
  // are A to B and B to C.
  QWidget* before = nullptr;
  std::vector<StripRow::Item> items;
  for (Element e : elements) {
    QWidget* w = element(e);
    items.push_back(row_item(e));
    w->show();
    // Tab follows the row as drawn, not the order the controls were made in.
    if (before) QWidget::setTabOrder(before, w);
    before = w;
  }
  row_->set_items(std::move(items));
  lay_out();
}

// Takes care of focus inside the key controls when they are about to leave the row. It goes to the
// key menu button if the new row has one, and is otherwise cleared.
void SourceStrip::hand_over_key_focus(const std::vector<Element>& row) {
  const auto in = [](const std::vector<Element>& elements, Element e) {
    return std::find(elements.begin(), elements.end(), e) != elements.end();
  };
  QWidget* menu = element(Element::KeyMenu);
  for (Element e : {Element::KeyMenu, Element::RemoveYes, Element::RemoveNo, Element::KeyInput,
                    Element::KeySave, Element::KeyCancel, Element::KeyGet}) {
    QWidget* w = element(e);
    // Skips a control that stays in the row, so typing in it is not interrupted, and one that does
    // not hold the focus.
    if (in(row, e) || !ui::FocusHandle(w).contains_focused()) continue;
    if (in(row, Element::KeyMenu)) {
      // The button may still be hidden from the previous row, and a hidden widget cannot take the
      // focus, so it is shown first.
      menu->show();
      ui::hand_over_focus(w, menu);
    } else {
      w->clearFocus();
    }
  }
}

StripRow::Item SourceStrip::row_item(Element e) const {
  QWidget* w = element(e);
  const int floor = int(s_.control_floor_width);
  switch (e) {
    case Element::GameSelect:
    case Element::SteamGameSelect:
      return {w, int(s_.game_width), int(s_.select_min_width), floor};
    case Element::RegionSelect:
      return {w, int(s_.region_width), int(s_.select_min_width), floor};
    case Element::CountrySelect:
      return {w, int(s_.country_width), int(s_.select_min_width), floor};
    case Element::MapInput:
      return {w, int(s_.map_width), int(s_.field_min_width), floor};
    case Element::KeyInput:
      return {w, int(s_.key_width), int(s_.key_min_width), floor};
    case Element::RemoveQuestion:
      return {w, 0, int(s_.field_min_width), floor};
    default:
      return {w};  // buttons keep their width
  }
}

void SourceStrip::lay_out() {
  // The tabs always whole at the left; the filter row at the right end, taking what it wants
  // while the status keeps some room, and giving way down to its least width; the status
  // between them, cut when short.
  const int pad = int(s_.padding_x);
  const int gap = int(s_.gap);
  const int h = height();
  const int tabs_width = tabs_->sizeHint().width();
  tabs_->setGeometry(pad, 0, tabs_width, h);
  const int left = pad + tabs_width + gap;
  const int right = width() - pad;
  int row_width = 0;
  if (!shown_.empty()) {
    const int room = std::max(0, right - left);
    // An empty status reserves nothing. Otherwise it asks for its own width, but for no more than
    // status_min_width, plus the gap in both cases.
    const int status_room = status_->text().isEmpty() ? 0
                                                      : std::min(status_->sizeHint().width() + gap,
                                                                 int(s_.status_min_width) + gap);
    // With 600 of room, 120 for the status and a row between 200 and 700, the row gets 480. With
    // 250 of room the remaining 130 is raised to 200, and the status gives way.
    row_width = std::clamp(room - status_room, row_->least_width(), row_->sizeHint().width());
    // The least width can exceed the room in a very narrow strip; this keeps the row from running
    // over the tabs.
    row_width = std::min(row_width, room);
  }
  row_->setGeometry(right - row_width, 0, row_width, h);
  // The gap before the row is left out when there is no row, so the status then reaches the right
  // padding.
  const int status_right = shown_.empty() ? right : right - row_width - gap;
  // The width is held at zero or more, since a row that fills the room would otherwise make it
  // negative by the gap.
  status_->setGeometry(left, 0, std::max(0, status_right - left), h);
}

bool SourceStrip::event(QEvent* event) {
  // A tab's badge, the row's elements or the status changed what they want.
  if (event->type() == QEvent::LayoutRequest) lay_out();
  // The event is passed on in any case, so the base class still handles it and dispatches to the
  // other handlers, such as resizeEvent.
  return QWidget::event(event);
}

void SourceStrip::resizeEvent(QResizeEvent*) {
  lay_out();
}

// The status is left out of the wanted width, as it takes what remains between tabs and row.
QSize SourceStrip::sizeHint() const {
  const int row = shown_.empty() ? 0 : row_->sizeHint().width() + int(s_.gap);
  return QSize(2 * int(s_.padding_x) + tabs_->sizeHint().width() + int(s_.gap) + row,
               int(s_.height));
}

// Only the tabs and the padding are required: the row can shrink to the room left and the status
// can be cut down to nothing.
QSize SourceStrip::minimumSizeHint() const {
  return QSize(2 * int(s_.padding_x) + tabs_->sizeHint().width(), int(s_.height));
}

void SourceStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), s_.fill);
}

}  // namespace panels::source_strip
