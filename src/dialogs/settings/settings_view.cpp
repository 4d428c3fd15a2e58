/*
 * Builds the settings dialog's widgets and keeps them in step with a SettingsDialog, which holds
 * the working values. Input handlers pass a change to that state and then call redraw(), which
 * makes the current page if needed and updates badges, visibility, notes, tab order and the help
 * line. Texts go back into the fields through push_texts(), because redraw() leaves them alone.
 * Pages are made lazily, so a lookup by key gives null until the row's page exists. Once
 * close_dialog() has set closed_, the input handlers return without acting.
 */
#include "dialogs/settings/settings_view.h"

#include <fmt/format.h>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "dialogs/settings/style.h"
#include "dialogs/settings/text.h"
#include "kit/button/button.h"
#include "kit/checkbox/checkbox.h"
#include "kit/number_field/number_field.h"
#include "kit/number_field/number_field_view.h"
#include "kit/scrollbar/area.h"
#include "kit/scrollbar/scrollbar.h"
#include "kit/select/select.h"
#include "kit/tabs/tab_element.h"
#include "kit/tabs/tabs.h"
#include "services/services.h"
#include "sources/steam/games.h"
#include "state/logs/logs_state.h"
#include "ui/qtext.h"

namespace dialogs::settings {

namespace {

const SettingsStyle& S = kSettings;
using kit::button::ButtonStyle;
using persist::settings::UnitKind;

// Style sizes are floats while Qt's layouts take whole pixels; halves round up for positive sizes,
// so 10.5 becomes 11.
int px(float value) {
  return qRound(value);
}

// Giving the owner to the constructor installs the layout on it, so the owner also deletes it. The
// margins are cleared because Qt would otherwise use the style's default ones.
QHBoxLayout* row_layout(QWidget* owner, float gap) {
  auto* layout = new QHBoxLayout(owner);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(px(gap));
  return layout;
}

// Enter on a check box or a closed drop-down saves, as the footer says, instead of toggling
// the box or opening the list (Space does those); an open drop-down's list takes Enter itself.
class EnterSaves : public QObject {
 public:
  EnterSaves(SettingsView* view) : QObject(view), view_(view) {}

 protected:
  // Returning true swallows the event. Both the press and the release of Enter are swallowed, so
  // the control never sees half a key stroke, and the repeats of a held key are swallowed without
  // saving again.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Enter on the numeric keypad carries KeypadModifier, so that one is masked out. With Shift,
    // Ctrl or another modifier the key goes on to the control.
    if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    if (event->type() == QEvent::KeyPress && !key->isAutoRepeat()) {
      // Saving may close the dialog and delete the box this event is for.
      QMetaObject::invokeMethod(
          view_, [view = view_] { view->save(); }, Qt::QueuedConnection);
    }
    return watched != nullptr;
  }

 private:
  // Null once the view is gone. The view is also the context object of the queued call, so Qt
  // drops a save still waiting when the view is destroyed.
  QPointer<SettingsView> view_;
};

// The page strip's row: a fixed-height box with a hairline under the tabs.
class StripRow : public QWidget {
 public:
  explicit StripRow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("settings-strip"));
    setFixedHeight(px(S.strip_height));
    auto* layout = row_layout(this, 0);
    // The bottom margin is as high as the hairline, so the tabs end above it and don't cover it.
    layout->setContentsMargins(0, 0, 0, px(S.strip_border));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRectF(0, height() - S.strip_border, width(), S.strip_border), S.strip_border_color);
  }
};

// How many note widgets each section page gets. redraw_rows() fills these and makes no more, so a
// further text from page_notes() would not appear unless this grows.
constexpr std::size_t kNotesPerPage = 2;

}  // namespace

ViewOptions ViewOptions::current() {
  ViewOptions options;
  options.steam_limit_set = sources::steam::limit_from_env().has_value();
  // has() comes first, so the hub is fetched only when one is installed. A hub without a recorder
  // also counts as not recording.
  options.recording_history =
      services::ServicesGlobal::has() && services::ServicesGlobal::get().recorder() != nullptr;
  return options;
}

// The log port must not be null: state_ is built from *logs_ and keeps a reference to it. This
// relies on logs_ being declared before state_, which makes it initialised first and destroyed
// last.
SettingsView::SettingsView(std::shared_ptr<LogPort> logs, ViewOptions options, QWidget* layer)
    : kit::modal::Modal(QStringLiteral("settings-dialog"), QStringLiteral("Settings"), layer),
      logs_(std::move(logs)),
      options_(options),
      state_(*logs_) {
  // Closing the widget is how the dialog layer learns that the dialog is done.
  setAttribute(Qt::WA_DeleteOnClose);
  width(S.width);
  // A close that starts in the dialog frame takes the same path as Cancel, so the DialogEvent is
  // published either way.
  on_close([this] { close_dialog(); });
  build();
  // A port without an entity has nothing to observe; the notes then catch up at the next redraw
  // from another cause.
  if (auto* entity = logs_->entity())
    connections_.push_back(ui::observe(entity, this, [this] { redraw(); }));
  // A focus move changes only the help line, the label colours and the scroll position, so the
  // full redraw is not needed.
  connections_.push_back(
      connect(qApp, &QApplication::focusChanged, this, [this] { redraw_focus(); }));
  // Must follow build(), since redraw() uses the strip, the body and the buttons without checking
  // them for null.
  redraw();
}

// The base class deletes the child widgets after this class's vectors are already destroyed. A
// focusChanged signal at that moment would run redraw_focus() over them, so the connections are
// cut here first.
SettingsView::~SettingsView() {
  // The children go before QObject would drop these, and focus moves while they go.
  for (const auto& c : connections_) disconnect(c);
}

void SettingsView::build() {
  children({build_strip(), build_body()});
  help_ = new Text(QStringLiteral("settings-help"), S.help_font, S.help, true);
  help_->set_role(QAccessible::StatusBar);
  help_->setFixedHeight(px(S.help_height));
  // With its own width ignored and its height fixed, a long help text can't widen the dialog, and
  // the rows don't move when the text changes.
  help_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  auto* footer = new Text(QStringLiteral("settings-footer"), S.footer_font, S.footer);
  footer->set_text(ui::qtext(footer_text()));
  children({help_, build_buttons(), footer});
}

QWidget* SettingsView::build_strip() {
  auto* row = new StripRow(nullptr);
  strip_ = new kit::tabs::Tabs(QStringLiteral("settings-sections"),
                               QStringLiteral("Settings sections"), row);
  std::vector<kit::tabs::TabItem> items;
  // Tabs are added in page order, so a tab's index is its page number and the select handler can
  // use it directly.
  for (std::uint8_t p = 0; p < kPageCount; ++p)
    items.push_back({ui::qtext(page_title(p)), std::nullopt});
  strip_->set_items(std::move(items)).set_tab_padding(S.tab_padding).track_focus();
  strip_->on_select([this](std::size_t index) {
    // Clamped before narrowing: a plain cast would turn 256 into page 0, while 255 is turned away
    // by the range check in select_section().
    select_section(static_cast<std::uint8_t>(std::min<std::size_t>(index, 255)));
  });
  row->layout()->addWidget(strip_);
  return row;
}

QWidget* SettingsView::build_body() {
  body_ = new QScrollArea;
  body_->setObjectName(QStringLiteral("settings-body"));
  body_->setFrameShape(QFrame::NoFrame);
  body_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  body_->setWidgetResizable(true);
  body_->setFixedHeight(px(S.body_height));
  body_->setAutoFillBackground(false);
  body_->viewport()->setAutoFillBackground(false);
  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  // The stretch stays the last item and takes the spare height, so a short page sits at the top.
  // ensure_page() inserts pages before it.
  column_->addStretch(1);
  body_->setWidget(content);
  // setWidget turns the fill on; the panel's colour shows through instead.
  content->setAutoFillBackground(false);
  // Only the page on show is made now: opening stays within a frame.
  pages_.resize(kPageCount);
  // Room for all rows from the start, so making a later page doesn't reallocate the vector and
  // pointers from number_view() stay valid.
  numbers_.reserve(persist::settings::NUMBERS.size());
  toggles_.reserve(persist::settings::TOGGLES.size());
  // pages_ must have its final size by now: ensure_page() indexes it and holds a reference to an
  // element while it works.
  ensure_page(state_.page());

  // The kit's overlay scrollbar stands in for the native one and follows the area's offset.
  scrollbar_ = kit::scrollbar::overlay_scrollbar(body_, QStringLiteral("settings-scrollbar"));
  return body_;
}

// Makes a page once and returns the same widget on later calls. The rows are built with their
// initial look, placed among the pages already made, and then brought up to date from the state.
QWidget* SettingsView::ensure_page(std::uint8_t page) {
  // A page number of kPageCount or more throws here instead of reading past the vector.
  PageView& view = pages_.at(page);
  if (view.root) return view.root;
  QWidget* content = body_->widget();
  // Rows made below are appended, so this is the index of the page's first one: with 4 number rows
  // already made, push_texts() starts at 4 and leaves the older fields alone.
  const std::size_t first_new = numbers_.size();
  view.root = new QWidget(content);
  view.root->setObjectName(QStringLiteral("settings-page-%1").arg(page));
  auto* column = new QVBoxLayout(view.root);
  column->setContentsMargins(0, 0, 0, 0);
  if (page == kAppearancePage) {
    column->setSpacing(px(S.appearance_gap));
    for (std::size_t i = 0; i < APPEARANCE_TEXTS.size(); ++i) {
      // The last paragraph is the dim one; of three texts that is the one with index 2.
      const bool dim = i + 1 == APPEARANCE_TEXTS.size();
      auto* text = new Text(QStringLiteral("settings-appearance-%1").arg(i), S.appearance_font,
                            dim ? S.appearance_dim : S.appearance, true, view.root);
      text->set_text(ui::qtext(APPEARANCE_TEXTS[i]));
      column->addWidget(text);
    }
  } else {
    column->setSpacing(px(S.rows_gap));
    for (const auto& ref : state_.section_rows(page)) {
      if (const auto* toggle = std::get_if<const ToggleRow*>(&ref)) {
        column->addWidget(toggle_row(**toggle, view.root));
      } else {
        column->addWidget(number_row(*std::get<const NumberRow*>(ref), view.root));
      }
    }
    // Notes are made empty and hidden because their number and wording depend on the log listener,
    // which can change while the dialog is open; redraw_rows() fills them in.
    for (std::size_t i = 0; i < kNotesPerPage; ++i) {
      auto* note = new Text(QStringLiteral("settings-note-%1-%2").arg(page).arg(i), S.note_font,
                            S.note, true, view.root);
      note->set_padding(0, px(S.note_top), 0);
      note->hide();
      column->addWidget(note);
      view.notes.push_back(note);
    }
  }
  // The pages keep page order in the column and among the content's children (the order
  // assistive tools read them in), whichever was made first.
  int index = 0;
  // With pages 0, 3 and 6 made and page 4 new, index counts pages 0 and 3 and becomes 2, and next
  // is page 6. The new page skips itself because its root is already set.
  QWidget* next = nullptr;
  for (std::uint8_t p = 0; p < kPageCount; ++p) {
    if (!pages_[p].root || p == page) continue;
    if (p < page) ++index;
    if (p > page && !next) next = pages_[p].root;
  }
  column_->insertWidget(index, view.root);
  // A new child widget is placed last among its siblings, so it needs moving only when a later
  // page already exists.
  if (next) view.root->stackUnder(next);
  // Hidden like a page made at the start; redraw shows the current one.
  view.root->hide();
  // Rows made after a reset or a preset show the dialog's texts, not the saved values.
  push_texts(first_new);
  // Gives the new rows their errors, the right field visibility and the notes, which the row
  // builders don't set.
  redraw_rows();
  return view.root;
}

// A key found on no page makes nothing, and the lookup that follows then returns null.
void SettingsView::ensure_page_of(std::string_view key) {
  for (std::uint8_t p = 0; p < kPageCount; ++p) {
    const auto& keys = SECTION_KEYS[p];
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) ensure_page(p);
  }
}

QWidget* SettingsView::number_row(const NumberRow& row, QWidget* parent) {
  const auto& spec = *row.spec;
  const QString key = ui::qtext(spec.key);
  NumberView v;
  // The key is a view into the spec's text, and the event handlers below capture it too, so the
  // spec must outlive the dialog.
  v.key = spec.key;
  v.root = new QWidget(parent);
  v.root->setObjectName(QStringLiteral("setting-%1").arg(key));
  auto* column = new QVBoxLayout(v.root);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  v.line = new QWidget(v.root);
  v.line->setMinimumHeight(px(S.row_min_height));
  auto* line = row_layout(v.line, S.row_gap);
  v.label = new Text(QStringLiteral("setting-label-%1").arg(key), S.label_font, S.label);
  v.label->set_text(ui::qtext(spec.label));
  v.label->setFixedWidth(px(S.label_width));
  line->addWidget(v.label, 0, Qt::AlignVCenter);

  auto* controls = new QWidget(v.line);
  controls->setMinimumWidth(0);
  // The controls ask for no width of their own and take what the label and the default text leave
  // over, so those columns line up from row to row.
  controls->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* inner = row_layout(controls, S.controls_gap);
  // Only a starting value. The row's text may differ, for example when it failed a check, and
  // ensure_page() pushes that text in afterwards.
  const std::uint32_t value = spec.get(state_.working());
  if (row.has_presets()) {
    QStringList options;
    for (auto preset : spec.presets) options << ui::qtext(spec.value_text(preset));
    // Comes after the presets, so its index equals the number of presets: with three presets they
    // are 0 to 2 and this is 3. on_select_event() relies on that.
    options << QStringLiteral("Custom\u2026");
    v.select = new kit::select::Select(ui::qtext(spec.label), options, row.selected, S.select_width,
                                       controls);
    v.select->setObjectName(QStringLiteral("setting-preset-%1").arg(key));
    v.select->events().subscribe(this, [this, k = spec.key](const kit::select::SelectEvent& e) {
      on_select_event(k, e.index);
    });
    // "Custom…" chosen again still goes to its field.
    v.select->repeats().subscribe(this, [this, k = spec.key](const kit::select::SelectAgain& e) {
      on_select_event(k, e.index);
    });
    // One filter serves all drop-downs and check boxes; it is made on first use and owned by the
    // view.
    if (!enter_saves_) enter_saves_ = new EnterSaves(this);
    v.select->installEventFilter(enter_saves_);
    inner->addWidget(v.select, 0, Qt::AlignVCenter);
  }
  v.field = new kit::number_field::NumberField(field_label(spec), value, spec.min, spec.max);
  v.field->with_suffix(std::string(spec.unit.short_text()))
      .with_step(spec.unit.kind == UnitKind::Milliseconds ? 100 : 1)
      .with_width(row.has_presets() ? S.field_width_beside_select : S.field_width);
  v.field_view = new kit::number_field::NumberFieldView(v.field, controls);
  v.field_view->setObjectName(QStringLiteral("setting-field-%1").arg(key));
  v.field->events().subscribe(
      this, [this, k = spec.key](kit::text_input::TextInputEvent e) { on_number_event(k, e); });
  inner->addWidget(v.field_view, 0, Qt::AlignVCenter);
  inner->addStretch(1);
  line->addWidget(controls, 1);

  auto* fallback =
      new Text(QStringLiteral("setting-default-%1").arg(key), S.default_font, S.default_text);
  // Taken from a default-constructed Settings, so the text follows when a default changes there.
  fallback->set_text(QStringLiteral("Default %1")
                         .arg(ui::qtext(spec.value_text(spec.get(persist::settings::Settings{})))));
  fallback->setFixedWidth(px(S.default_width));
  line->addWidget(fallback, 0, Qt::AlignVCenter);
  column->addWidget(v.line);

  v.error =
      new Text(QStringLiteral("setting-error-%1").arg(key), S.error_font, S.error, false, v.root);
  v.error->set_padding(px(S.error_indent), 0, px(S.error_bottom));
  v.error->hide();
  column->addWidget(v.error);
  // The entry holds plain pointers; the widgets themselves belong to their Qt parents.
  numbers_.push_back(v);
  return v.root;
}

QWidget* SettingsView::toggle_row(const ToggleRow& row, QWidget* parent) {
  const auto& spec = *row.spec;
  auto* line = new QWidget(parent);
  line->setObjectName(QStringLiteral("setting-row-%1").arg(ui::qtext(spec.key)));
  line->setMinimumHeight(px(S.row_min_height));
  auto* layout = row_layout(line, S.row_gap);
  // The cell takes the row's spare width and the stretch after the box fills it, so the box keeps
  // its own size and the default text stays at the right.
  auto* cell = new QWidget(line);
  cell->setMinimumWidth(0);
  cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* inner = row_layout(cell, 0);
  auto* box = new kit::checkbox::Checkbox(QStringLiteral("setting-%1").arg(ui::qtext(spec.key)),
                                          ui::qtext(spec.label), spec.get(state_.working()), cell);
  box->track_focus().on_change([this, k = spec.key](bool checked) { on_toggle(k, checked); });
  if (!enter_saves_) enter_saves_ = new EnterSaves(this);
  box->installEventFilter(enter_saves_);
  inner->addWidget(box, 0, Qt::AlignVCenter);
  inner->addStretch(1);
  layout->addWidget(cell, 1);
  auto* fallback = new Text(QStringLiteral("setting-default-%1").arg(ui::qtext(spec.key)),
                            S.default_font, S.default_text);
  fallback->set_text(spec.get(persist::settings::Settings{}) ? QStringLiteral("Default on")
                                                             : QStringLiteral("Default off"));
  fallback->setFixedWidth(px(S.default_width));
  layout->addWidget(fallback, 0, Qt::AlignVCenter);
  toggles_.push_back({spec.key, box});
  return line;
}

QWidget* SettingsView::build_buttons() {
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("settings-buttons"));
  auto* layout = row_layout(row, S.buttons_gap);
  // Has no label yet: redraw() names it after the current page. Its handler reads the page at the
  // click, so it resets the page then on show.
  reset_page_ = new kit::button::Button(QStringLiteral("settings-reset-section"), row);
  reset_page_->style(ButtonStyle::Secondary).track_focus().on_click([this] {
    reset(state_.page());
  });
  reset_all_ = new kit::button::Button(QStringLiteral("settings-reset-all"), row);
  reset_all_->label(QStringLiteral("Reset all to defaults"))
      .style(ButtonStyle::Ghost)
      .track_focus()
      .on_click([this] { reset(std::nullopt); });
  cancel_ = new kit::button::Button(QStringLiteral("settings-cancel"), row);
  cancel_->label(QStringLiteral("Cancel")).style(ButtonStyle::Ghost).track_focus().on_click([this] {
    close_dialog();
  });
  save_ = new kit::button::Button(QStringLiteral("settings-save"), row);
  save_->label(QStringLiteral("Save"))
      .style(ButtonStyle::Primary)
      .shortcut(QStringLiteral("Enter"))
      .track_focus()
      .on_click([this] { save(); });
  for (auto* b : {reset_page_, reset_all_}) layout->addWidget(b, 0, Qt::AlignVCenter);
  // Pushes the two reset buttons to the left and Cancel and Save to the right.
  layout->addStretch(1);
  for (auto* b : {cancel_, save_}) layout->addWidget(b, 0, Qt::AlignVCenter);
  return row;
}

// The first stop is the selected tab. On the Appearance page, which gets no setting rows, the
// second one is "Reset all to defaults".
void SettingsView::focus_first() {
  const auto order = focus_order();
  if (order.size() >= 2) order[1].focus(Qt::OtherFocusReason);
}

// Only controls that can take focus are listed: the selected tab, rows that have been made, and
// number fields that are shown. A page with one check box and one preset row whose field is shown
// gives tab, box, drop-down, field, page reset, reset all, Cancel and Save, eight stops.
std::vector<ui::FocusHandle> SettingsView::focus_order() const {
  std::vector<ui::FocusHandle> order;
  const auto page = state_.page();
  order.emplace_back(strip_->tab(page));
  for (const auto& ref : state_.section_rows(page)) {
    if (const auto* toggle = std::get_if<const ToggleRow*>(&ref)) {
      if (auto* box = find_checkbox((*toggle)->spec->key)) order.push_back(box->focus_handle());
      continue;
    }
    const NumberRow& row = *std::get<const NumberRow*>(ref);
    const NumberView* view = number_view(row.spec->key);
    if (!view) continue;
    if (view->select) order.push_back(view->select->focus_handle());
    if (state_.field_shown(row)) order.push_back(input_handle(*view));
  }
  // The page reset button is hidden on the Appearance page, so it is no stop there.
  if (page != kAppearancePage) order.push_back(reset_page_->focus_handle());
  for (auto* b : {reset_all_, cancel_, save_}) order.push_back(b->focus_handle());
  return order;
}

void SettingsView::save() {
  // A save queued by the Enter filter can arrive after the dialog has been closed.
  if (closed_) return;
  // Fields whose change has not been reported yet still count.
  for (const auto& v : numbers_) {
    // Only made pages have fields to collect; the texts of the other pages exist in the state
    // alone, so nothing is missed. The keys come from the state's own rows, so the lookup finds
    // them.
    if (v.field->text() != state_.number(v.key)->text) state_.set_text(v.key, v.field->text());
  }
  // On success the view is closing and isn't redrawn. Any other outcome keeps it open, and the
  // redraw shows the row errors or the status text.
  if (state_.save() == SettingsDialog::SaveOutcome::Saved) return close_dialog();
  redraw();
}

void SettingsView::reset(std::optional<std::uint8_t> page) {
  if (closed_) return;
  state_.reset(page);
  // Needed before the redraw, which updates selections, errors and boxes but not the fields'
  // texts.
  push_texts();
  redraw();
}

void SettingsView::select_section(std::uint8_t index) {
  if (closed_ || index >= kPageCount) return;
  // Compared before the state takes the new page; choosing the current tab again keeps the scroll
  // position.
  const bool changed = index != state_.page();
  state_.select_section(index);
  if (changed) body_->verticalScrollBar()->setValue(0);
  redraw();
}

void SettingsView::on_number_event(std::string_view key, kit::text_input::TextInputEvent event) {
  if (closed_) return;
  // No set_text() is needed first, because save() collects the fields' texts itself.
  if (event == kit::text_input::TextInputEvent::Submit) return save();
  if (const auto* v = number_view(key)) {
    state_.set_text(key, v->field->text());
    redraw();
  }
}

void SettingsView::on_select_event(std::string_view key, std::size_t index) {
  if (closed_) return;
  state_.choose(key, index);
  // Texts go in first, then redraw() shows or hides the field, and the selection below comes last,
  // so it covers the new text in a visible field.
  push_texts();
  redraw();
  // "Custom…" hands the field its whole text selected, so what is typed replaces the value.
  const NumberRow* row = state_.number(key);
  const NumberView* v = number_view(key);
  if (row && v && row->has_presets() && index == row->spec->presets.size())
    v->field->input()->select_all();
}

void SettingsView::on_toggle(std::string_view key, bool checked) {
  if (closed_) return;
  state_.on_toggle(key, checked);
  redraw();
}

// The flag is set before anything else because close() can lead back here through on_close, and
// the event would then be published twice. With WA_DeleteOnClose Qt deletes the widget later, from
// the event loop, and until then the flag keeps the handlers idle.
void SettingsView::close_dialog() {
  if (closed_) return;
  closed_ = true;
  events_.publish(DialogEvent{});
  close();
}

void SettingsView::push_texts(std::size_t from) {
  for (std::size_t i = from; i < numbers_.size(); ++i) {
    const NumberView& v = numbers_[i];
    const auto& text = state_.number(v.key)->text;
    // Fields that already match are not touched, so they keep their cursor and selection.
    if (v.field->text() != text) v.field->input()->set_text(text);
  }
}

NoteInputs SettingsView::note_inputs() const {
  NoteInputs in;
  in.listener = logs_->listener();
  // The port actually bound wins: with 5001 bound and port() at 5000 the notes get 5001, and with
  // none bound they get 5000.
  in.listener_port = logs_->bound_port().value_or(logs_->port());
  in.steam_limit_set = options_.steam_limit_set;
  in.recording_history = options_.recording_history;
  return in;
}

// The order matters: the page is made before its rows are updated, fields are made visible before
// one is given focus, and the help line comes last so that it reflects the new focus.
void SettingsView::redraw() {
  const auto page = state_.page();
  ensure_page(page);
  std::vector<std::pair<std::size_t, QString>> badges;
  badged_.clear();
  // Errors are read from the state, so a page whose widgets don't exist yet still gets its badge.
  for (std::uint8_t p = 0; p < kPageCount; ++p) {
    if (!state_.page_has_error(p)) continue;
    badges.emplace_back(p, QStringLiteral("!"));
    badged_.push_back(p);
  }
  strip_->set_selected(page).set_badges(std::move(badges));
  for (std::uint8_t p = 0; p < kPageCount; ++p) {
    if (pages_[p].root) pages_[p].root->setVisible(p == page);
  }
  body_->setAccessibleName(QStringLiteral("%1 settings").arg(ui::qtext(page_title(page))));
  redraw_rows();
  const QString title = ui::qtext(page_title(page));
  reset_page_->setVisible(page != kAppearancePage);
  reset_page_->label(QStringLiteral("Reset %1").arg(title))
      .tooltip(QStringLiteral("Reset the %1 settings to their defaults").arg(title));
  fields(focus_order());
  // Taking the request clears it, so a later redraw doesn't pull the focus back to this row.
  if (auto key = state_.take_focus_request()) {
    ensure_page_of(*key);
    if (const auto* v = number_view(*key)) input_handle(*v).focus(Qt::OtherFocusReason);
  }
  // Also needed when the focus stays put, since the status or the page may have changed.
  redraw_focus();
}

void SettingsView::redraw_rows() {
  for (const auto& v : numbers_) {
    const NumberRow& row = *state_.number(v.key);
    if (v.select && v.select->selected() != row.selected) v.select->set_selected(row.selected);
    v.field_view->setVisible(state_.field_shown(row));
    v.field->input()->set_invalid(row.error.has_value());
    v.error->setVisible(row.error.has_value());
    if (row.error) v.error->set_text(ui::qtext(fmt::format("{}: {}", row.spec->label, *row.error)));
  }
  for (const auto& t : toggles_) {
    // Matched by key, not by position: toggles_ lists only the rows of made pages, in the order
    // those pages were made.
    for (const auto& row : state_.toggles()) {
      if (row.spec->key == t.key) t.box->set_checked(row.spec->get(state_.working()));
    }
  }
  const auto inputs = note_inputs();
  for (std::uint8_t p = 0; p < kPageCount; ++p) {
    if (!pages_[p].root) continue;
    const auto notes = page_notes(p, inputs);
    auto& widgets = pages_[p].notes;
    // With one text for two widgets the first is shown and the second hidden, so no old note stays
    // behind.
    for (std::size_t i = 0; i < widgets.size(); ++i) {
      widgets[i]->setVisible(i < notes.size());
      if (i < notes.size()) widgets[i]->set_text(ui::qtext(notes[i]));
    }
  }
}

// A status message comes first, then the help of the row with focus, then the page's introduction.
// While a status is set, moving the focus doesn't change the text.
QString SettingsView::help_text() const {
  if (const auto& status = state_.status()) return ui::qtext(status->text);
  for (const auto& ref : state_.section_rows(state_.page())) {
    if (const auto* toggle = std::get_if<const ToggleRow*>(&ref)) {
      auto* box = find_checkbox((*toggle)->spec->key);
      if (box && box->hasFocus()) return ui::qtext(toggle_help(*(*toggle)->spec));
      continue;
    }
    const NumberRow& row = *std::get<const NumberRow*>(ref);
    const NumberView* v = number_view(row.spec->key);
    // The drop-down and the field of one row share the same help.
    if (v && (input_handle(*v).is_focused() || (v->select && v->select->hasFocus())))
      return ui::qtext(number_help(*row.spec));
  }
  return ui::qtext(page_intro(state_.page()));
}

void SettingsView::redraw_focus() {
  if (!help_) return;
  const auto& status = state_.status();
  help_->set_text(help_text());
  help_->set_color(status && status->error ? S.error : S.help);
  for (const auto& v : numbers_) {
    v.label->set_color(input_handle(v).is_focused() ? S.label_focused : S.label);
  }
  // A row reached by Tab below the visible part of the body scrolls into view.
  QWidget* focused = QApplication::focusWidget();
  // The tabs and the buttons lie outside the body and don't scroll it. The margin of 8 keeps some
  // space above or below the control, and the null check covers an application without focus.
  if (focused && body_->widget()->isAncestorOf(focused)) body_->ensureWidgetVisible(focused, 0, 8);
}

const SettingsView::NumberView* SettingsView::number_view(std::string_view key) const {
  for (const auto& v : numbers_) {
    if (v.key == key) return &v;
  }
  return nullptr;
}

ui::FocusHandle SettingsView::input_handle(const NumberView& view) const {
  return view.field->input()->focus_handle();
}

QWidget* SettingsView::page_widget(std::uint8_t page) {
  return ensure_page(page);
}

kit::number_field::NumberField* SettingsView::field(std::string_view key) {
  ensure_page_of(key);
  const auto* v = number_view(key);
  return v ? v->field : nullptr;
}

// Null for a toggle, for an unknown key and for a number row without presets.
kit::select::Select* SettingsView::preset_select(std::string_view key) {
  ensure_page_of(key);
  const auto* v = number_view(key);
  return v ? v->select : nullptr;
}

kit::checkbox::Checkbox* SettingsView::checkbox(std::string_view key) {
  ensure_page_of(key);
  return find_checkbox(key);
}

// Unlike checkbox(), this doesn't make the page, so focus_order() and help_text() can use it and
// must accept null.
kit::checkbox::Checkbox* SettingsView::find_checkbox(std::string_view key) const {
  for (const auto& t : toggles_) {
    if (t.key == key) return t.box;
  }
  return nullptr;
}

QWidget* open_settings(QWidget* layer) {
  auto logs = std::make_shared<LogsStatePort>(state::logs::LogsState::global());
  return open_settings(layer, std::move(logs), ViewOptions::current());
}

// The view deletes itself after closing, so a caller that keeps the pointer should hold it in a
// QPointer. It is shown before focus_first() because a hidden widget can't take the focus at once.
SettingsView* open_settings(QWidget* layer, std::shared_ptr<LogPort> logs, ViewOptions options) {
  auto* view = new SettingsView(std::move(logs), options, layer);
  view->show();
  view->focus_first();
  return view;
}

}  // namespace dialogs::settings
