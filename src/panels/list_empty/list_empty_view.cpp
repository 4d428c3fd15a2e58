/*
 * Shows the empty state of the active list and carries out its buttons. Browser notifications lead
 * to render(), which gathers the facts, has classify() pick a case and describe() word it, then
 * keeps, relabels or rebuilds the state widget by comparing the new spec with shown_. The key form
 * is built once and moves in and out of successive states, so typed text survives a rebuild. While
 * a button command runs, in_command_ is set and build() leaves it to that command to place the
 * focus; otherwise build() restores the focus or hands it to the list.
 */
#include "panels/list_empty/list_empty_view.h"

#include <QApplication>
#include <QDesktopServices>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "core/steam/error.h"
#include "core/text/utf8.h"
#include "icons/icons.h"
#include "keys/actions.h"
#include "kit/button/button.h"
#include "kit/empty_state/empty_state.h"
#include "kit/label/label.h"
#include "kit/text_input/text_input.h"
#include "kit/text_input/text_input_view.h"
#include "panels/list_empty/style.h"
#include "sources/steam/steam_source.h"
#include "state/browser/browser.h"
#include "state/masters/masters_state.h"
#include "state/servers/server_list_state.h"
#include "state/settings/settings.h"
#include "ui/action.h"
#include "ui/events.h"
#include "ui/focus.h"
#include "ui/qtext.h"

namespace panels::list_empty {

namespace {

// The empty states' glyphs trail their caption ("Get a key ↗"); the button's own glyph would
// come first. The spoken name stays the caption alone.
QString caption(const ButtonSpec& spec) {
  return spec.glyph ? ui::qtext(spec.label + " " + *spec.glyph) : ui::qtext(spec.label);
}

}  // namespace

SteamFacts steam_facts(const state::browser::Browser& browser) {
  SteamFacts f;
  const auto& source = browser.steam();
  // Without a Steam source the default facts stand.
  if (!source) return f;
  // Each value is copied under its own lock; none is held while another is taken.
  f.key_state = source->key()->status();
  f.rate_limited = source->stats().rate_limited;
  const sources::steam::SteamQuery query = source->query();
  f.app_id = query.app_id;
  f.limit = query.limit;
  f.key_in_memory = source->key()->kept_in_memory();
  f.no_keychain = source->key()->no_keychain();
  return f;
}

KeyOps key_ops(const state::browser::Browser& browser) {
  KeyOps ops;
  ops.saving = browser.key_busy();
  // A message that is not an error is passed over, so the key texts show failures only.
  if (const auto& message = browser.key_message(); message && message->error) {
    ops.error = message->text;
  }
  return ops;
}

std::vector<std::string> master_errors(const state::masters::MastersState& masters) {
  std::vector<std::string> errors;
  for (const auto& row : state::masters::rows(masters)) {
    // Disabled masters are skipped even if they have a failed status. A row without a status, or
    // with one other than Failed, adds nothing either.
    if (!row.enabled) continue;
    const auto status = masters.status(row.id);
    if (!status) continue;
    if (auto* failed = std::get_if<state::masters::LoadStatus::Failed>(&status->value)) {
      errors.push_back(row.name + ": " + failed->text);
    }
  }
  return errors;
}

ListFacts gather_facts(state::browser::Browser& browser, const Feeds& feeds) {
  auto& list = browser.active_list();
  ListFacts f;
  f.source = list.source_tab();
  f.entries = list.list().entries().size();
  f.visible = list.list().visible().size();
  f.loading = list.fetching();
  f.error = list.status_text();
  f.filter = list.list().filter();
  // The Steam and master feeds are asked only for the tab they concern; for other tabs those facts
  // keep their defaults, and classify() does not read them.
  if (f.source == SourceTab::Internet && feeds.steam) {
    const SteamFacts steam = feeds.steam();
    f.key_state = steam.key_state;
    f.rate_limited = steam.rate_limited;
  }
  if (f.source == SourceTab::Masters && feeds.master_errors)
    f.master_errors = feeds.master_errors();
  return f;
}

// Each feed the caller left empty gets a default that reads the browser, so a caller can replace
// single feeds. The defaults hold a QPointer and answer with empty facts, or do nothing, once the
// browser is gone.
ListEmptyView::ListEmptyView(state::browser::Browser* browser,
                             std::shared_ptr<const icons::Icons> icons,
                             std::function<void()> on_action, Feeds feeds, QWidget* parent)
    : QWidget(parent),
      browser_(browser),
      icons_(std::move(icons)),
      on_action_(std::move(on_action)),
      feeds_(std::move(feeds)) {
  setObjectName("list-empty");
  // It holds the focus when its state has no button, but shows no mark: no Tab stop.
  setFocusPolicy(Qt::ClickFocus);
  if (!feeds_.steam) {
    QPointer<state::browser::Browser> weak(browser);
    feeds_.steam = [weak] { return weak ? steam_facts(*weak) : SteamFacts{}; };
  }
  if (!feeds_.key_ops) {
    feeds_.key_ops = [weak = QPointer<state::browser::Browser>(browser)] {
      return weak ? key_ops(*weak) : KeyOps{};
    };
  }
  if (!feeds_.save_key) {
    feeds_.save_key = [weak = QPointer<state::browser::Browser>(browser)](std::string key) {
      if (weak) weak->save_steam_key(std::move(key));
    };
  }
  if (!feeds_.master_errors) {
    feeds_.master_errors = [weak = QPointer<state::browser::Browser>(browser)] {
      return weak ? master_errors(weak->masters()) : std::vector<std::string>{};
    };
  }
  if (feeds_.key_page.empty()) feeds_.key_page = qlm_core::steam::SteamError::kKeyPage;
  if (!feeds_.open_url) {
    feeds_.open_url = [](const std::string& address) {
      QDesktopServices::openUrl(QUrl(ui::qtext(address)));
    };
  }

  key_input_ =
      new kit::text_input::TextInput("Steam Web API key", "Paste your Steam Web API key", this);
  key_input_->set_masked(true);
  key_input_->set_mono(true);
  // The form starts as a hidden child of the view; build() lends it to a state and drop_state()
  // takes it back.
  key_form_ = new QWidget(this);
  key_form_->setObjectName("empty-key-form");
  auto* column = new QVBoxLayout(key_form_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(int(kKeyForm.gap));
  column->addWidget(new kit::text_input::TextInputView(key_input_, key_form_));
  key_error_ =
      new kit::label::Label("empty-key-error", kKeyForm.error_font, kKeyForm.error, key_form_);
  key_error_->set_word_wrap(true);
  key_error_->set_alignment(Qt::AlignHCenter);
  column->addWidget(key_error_);
  key_form_->hide();
  // Enter in the field takes the same path as the "Save key" button.
  key_input_->events().subscribe(this, [this](kit::text_input::TextInputEvent e) {
    if (e == kit::text_input::TextInputEvent::Submit) submit_key();
  });

  // The observer handles later changes; the direct call below draws the first state without
  // waiting for one.
  if (browser_) ui::observe(browser_.data(), this, [this] { render(); });
  render();
}

ListEmptyView::~ListEmptyView() = default;

// Out of line: the header only declares the widget type.
kit::empty_state::EmptyState* ListEmptyView::state_widget() const {
  return state_;
}

void ListEmptyView::drop_state() {
  if (!state_) return;
  // The key form outlives the state; a button of the state may be running its click
  // handler right now, so the state goes later.
  key_form_->hide();
  // Qt deletes children along with their parent, so the form must leave the state before the state
  // is deleted.
  key_form_->setParent(this);
  state_->hide();
  state_->setParent(nullptr);
  state_->deleteLater();
  // Deletion is only queued, so the pointers are cleared by hand; otherwise later code would still
  // reach the old state and its button.
  state_ = nullptr;
  focus_button_ = nullptr;
}

std::optional<EmptyKind> ListEmptyView::current() const {
  // Without a browser there is no case, so render() stops before scene(), which uses browser_
  // unchecked.
  if (!browser_) return std::nullopt;
  return classify(gather_facts(*browser_, feeds_));
}

Scene ListEmptyView::scene(const EmptyKind&) const {
  Scene s;
  auto& list = browser_->active_list();
  s.source = list.source_tab();
  s.empty_text = list.empty_text();
  if (feeds_.steam) {
    const SteamFacts steam = feeds_.steam();
    s.steam_app_id = steam.app_id;
    s.steam_limit = steam.limit;
    // no_keychain is tested first: a key that is in memory for lack of a keychain counts as
    // SessionOnly, not Memory.
    s.key_place = steam.no_keychain     ? KeyPlace::SessionOnly
                  : steam.key_in_memory ? KeyPlace::Memory
                                        : KeyPlace::Keychain;
    if (feeds_.game_icon) s.game_icon = feeds_.game_icon(steam.app_id);
  }
  if (icons_ && icons_->app_icon()) s.app_icon = icons_->app_icon()->string();
  if (feeds_.key_ops) {
    const KeyOps ops = feeds_.key_ops();
    s.key_saving = ops.saving;
    s.key_error = ops.error;
  }
  s.key_form_open = key_form_open_;
  s.key_page = feeds_.key_page;
  s.viewed_after_sec = state::settings::current_settings().viewedAfterSec;
  return s;
}

// Brings the widget in line with the current facts and may be called at any time. It does the
// least that suffices: nothing for an equal spec, relabelling for changed button texts, otherwise
// a full rebuild.
void ListEmptyView::render() {
  const auto kind = current();
  if (!kind) {
    // Rows are visible: the table shows them and the form keeps its state.
    shown_.reset();
    drop_state();
    return;
  }
  const bool key_case = std::holds_alternative<kind::SteamKeyMissing>(*kind) ||
                        std::holds_alternative<kind::SteamKeyRejected>(*kind);
  // An open form is remembered across the two key cases but closes for any other, so a later key
  // case starts with its buttons.
  if (!key_case) key_form_open_ = false;
  const StateSpec spec = describe(*kind, scene(*kind));
  if (state_ && shown_ == spec) return;
  if (state_ && relabel(spec)) {
    shown_ = spec;
    return;
  }
  // Set before build(), because build() can call after_action() while the old state still stands.
  // If that leads back here with an equal spec, the nested call returns early.
  shown_ = spec;
  build(spec);
}

// Updates labels and disabled flags in place when they are all that changed, such as "Save key"
// becoming "Saving…". Returns false before touching any button if a rebuild is needed.
bool ListEmptyView::relabel(const StateSpec& spec) {
  // Equal sizes also make it valid to index both button lists with one counter below.
  if (!shown_ || shown_->buttons.size() != spec.buttons.size()) return false;
  StateSpec rest = spec;
  std::vector<kit::button::Button*> buttons;
  for (std::size_t i = 0; i < spec.buttons.size(); ++i) {
    // Copying the shown label and disabled flag into the new spec cancels out the permitted
    // differences, so the comparison after the loop fails on any other change.
    rest.buttons[i].label = shown_->buttons[i].label;
    rest.buttons[i].disabled = shown_->buttons[i].disabled;
    buttons.push_back(state_->findChild<kit::button::Button*>(ui::qtext(spec.buttons[i].id)));
    if (!buttons.back()) return false;
  }
  if (!(rest == *shown_)) return false;
  for (std::size_t i = 0; i < spec.buttons.size(); ++i) {
    buttons[i]->label(caption(spec.buttons[i])).disabled(spec.buttons[i].disabled);
  }
  return true;
}

void ListEmptyView::build(const StateSpec& spec) {
  // Where the focus sits is recorded first, since drop_state() hides the form and discards the old
  // buttons.
  QWidget* focused = QApplication::focusWidget();
  const bool field_focused = key_form_->isAncestorOf(focused);
  const QString focused_id = focused ? focused->objectName() : QString();
  // Looks in the spec because the new buttons do not exist yet. A button with the focused id will
  // take the focus back, so it need not leave the view.
  const bool same_ahead =
      std::any_of(spec.buttons.begin(), spec.buttons.end(),
                  [&](const ButtonSpec& b) { return ui::qtext(b.id) == focused_id; });
  if (!in_command_ && !(field_focused && spec.key_input) && !same_ahead &&
      ui::FocusHandle(state_.data()).contains_focused()) {
    // The focus leaves the view: it goes to the list at once, before the old state hides,
    // so no stop on the way is announced.
    after_action();
  }
  // The focus waits on the view while the state is rebuilt, so the old state going hides
  // no focused control.
  const bool parked = ui::hand_over_focus(state_, this);
  drop_state();
  auto* state = new kit::empty_state::EmptyState(ui::qtext(spec.id), ui::qtext(spec.title), this);
  if (auto* icon = std::get_if<Icon>(&spec.icon)) {
    state->svg(QByteArray::fromStdString(icon_svg(*icon)));
  } else if (auto* image = std::get_if<ImageSpec>(&spec.icon)) {
    state->image(ui::qtext(image->path), image->size);
  }
  state->error(spec.danger);
  if (spec.text) state->text(ui::qtext(*spec.text));
  if (spec.key_input) {
    key_error_->setVisible(spec.error_line.has_value());
    key_error_->set_text(spec.error_line ? ui::qtext(*spec.error_line) : QString());
    state->extra(key_form_);
    key_form_->show();
  }
  // Cleared before the buttons are made, because make_button() sets it again for a spec with
  // tracks_focus.
  focus_button_ = nullptr;
  if (!spec.buttons.empty()) state->primary(make_button(spec.buttons[0]));
  if (spec.buttons.size() > 1) state->secondary(make_button(spec.buttons[1]));
  if (spec.hint) state->footnote(ui::qtext(*spec.hint));
  // No layout manages the state, so it is sized by hand here and in resizeEvent().
  state->setGeometry(rect());
  state->show();
  state_ = state;
  // When the focus was not taken from the old state, a rebuild must not pull it into this view.
  if (!parked) return;
  // The control that stands for the same task takes the focus: the field, the button of
  // the same id ("Save key" becoming "Saving…"), else the list. A command of the view's
  // own buttons places the focus itself.
  auto* same = focused_id.isEmpty() ? nullptr : state->findChild<kit::button::Button*>(focused_id);
  // The field is tested before the buttons, so someone typing a key stays in it across a rebuild.
  if (field_focused && spec.key_input) {
    key_input_->focus_handle().focus();
  } else if (same) {
    same->setFocus(Qt::OtherFocusReason);
  } else if (!in_command_) {
    after_action();
  }
}

kit::button::Button* ListEmptyView::make_button(const ButtonSpec& spec) {
  // relabel() and build() look buttons up by this id.
  auto* b = new kit::button::Button(ui::qtext(spec.id));
  b->label(caption(spec));
  // A description replaces the spoken name altogether; the plain label is used only for a glyph
  // button without one.
  if (spec.description) {
    b->accessible_label(ui::qtext(*spec.description));
  } else if (spec.glyph) {
    b->accessible_label(ui::qtext(spec.label));
  }
  if (spec.tooltip) b->tooltip(ui::qtext(*spec.tooltip));
  if (spec.shortcut) b->shortcut(ui::qtext(*spec.shortcut));
  b->disabled(spec.disabled);
  if (spec.tracks_focus) {
    b->track_focus();
    focus_button_ = b;
  }
  // Copied because the spec may be gone by the time of the click; the QPointer likewise covers a
  // view destroyed before then.
  const Command command = spec.command;
  QPointer<ListEmptyView> self(this);
  b->on_click([self, command] {
    if (self) self->run(command);
  });
  return b;
}

void ListEmptyView::run(Command command) {
  if (!browser_) return;
  // The flag is restored however the function ends, to its previous value, so a nested command
  // does not clear it for the outer one.
  const QScopedValueRollback<bool> in_command(in_command_, true);
  switch (command) {
    case Command::Retry:
      browser_->refresh();
      after_action();
      break;
    case Command::ClearFilter:
      browser_->set_query("");
      browser_->notify();
      after_action();
      break;
    case Command::ResetFilters:
      browser_->reset_filters();
      after_action();
      break;
    case Command::ManageMasters:
      // The dispatched actions do not call after_action(); where the focus goes is left to
      // whatever handles them.
      ui::dispatch(this, ui::Action::of<keys::OpenMasters>());
      break;
    case Command::AddServer:
      ui::dispatch(this, ui::Action::of<keys::AddServer>());
      break;
    case Command::BrowseInternet:
      ui::dispatch(this, ui::Action::of<keys::SourceInternet>());
      break;
    case Command::GoFavorites:
      ui::dispatch(this, ui::Action::of<keys::SourceFavorites>());
      break;
    case Command::OpenKeyForm:
      open_key_form();
      break;
    case Command::GetKey:
      // Callable without a test, as the constructor fills in an empty open_url.
      feeds_.open_url(feeds_.key_page);
      break;
    case Command::SaveKey:
      submit_key();
      break;
    case Command::CancelKeyForm:
      cancel_key_form();
      break;
  }
}

void ListEmptyView::after_action() {
  if (on_action_) on_action_();
}

// The order matters: the flag makes render() show the field, and only then can the field take the
// focus. Clearing first drops text left from an earlier attempt.
void ListEmptyView::open_key_form() {
  key_form_open_ = true;
  key_input_->clear();
  render();
  key_input_->focus_handle().focus();
}

void ListEmptyView::cancel_key_form() {
  key_form_open_ = false;
  key_input_->clear();
  render();
  // After render() the closed form's open button is the tracked one, so the focus returns to where
  // the form was opened.
  focus_handle().focus();
}

// Takes the trimmed key from the field and passes it on; blank input is ignored and the form stays
// as it is.
void ListEmptyView::submit_key() {
  std::string key(qlm_core::text::trim(key_input_->text()));
  if (key.empty()) return;
  // Enter reaches this even while the save button is disabled, so a second save is stopped here;
  // the typed text stays in the field.
  if (feeds_.key_ops && feeds_.key_ops().saving) return;
  // The field is emptied before the save starts, so the key does not linger in it whatever the
  // outcome; after a failure it must be entered again.
  key_input_->clear();
  if (feeds_.save_key) feeds_.save_key(std::move(key));
  render();
}

// The const_cast is needed because the handle takes a mutable widget while this method is const.
// The view itself is the fallback for states without a tracked button.
ui::FocusHandle ListEmptyView::focus_handle() const {
  if (focus_button_) return ui::FocusHandle(focus_button_.data());
  return ui::FocusHandle(const_cast<ListEmptyView*>(this));
}

void ListEmptyView::resizeEvent(QResizeEvent*) {
  if (state_) state_->setGeometry(rect());
}

}  // namespace panels::list_empty
