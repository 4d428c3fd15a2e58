/*
 * Edits a favourite in two phases: the constructor copies its fields, the group names and their
 * server counts out of the list, and save() writes back what was typed. In between, edits of the
 * alias or group and the rename box lead to redraw(), which derives the clear button, chips,
 * rename offer and focus order from the current group text. save() builds a plan with plan_edit()
 * from the favourites as they are then, applies it in one update, moves the browser's group filter
 * along with a rename, and closes. A failed save leaves the dialog open.
 */
#include "dialogs/edit_server/edit_server_dialog.h"

#include <fmt/format.h>

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "dialogs/edit_server/plan.h"
#include "dialogs/editing_style.h"
#include "keys/shortcuts.h"
#include "kit/button/button.h"
#include "kit/checkbox/checkbox.h"
#include "kit/flow_row/flow_row.h"
#include "kit/style/text.h"
#include "kit/text_area/text_area.h"
#include "kit/text_area/text_area_view.h"
#include "kit/text_input/text_input.h"
#include "kit/text_input/text_input_view.h"
#include "model/server/entry.h"
#include "model/text/text.h"
#include "state/browser/browser.h"
#include "state/servers/server_list_state.h"
#include "ui/qtext.h"

namespace dialogs::edit_server {

namespace {

const EditingStyle& S = kEditing;
using kit::text_input::TextInputEvent;
using persist::layout::SourceTab;

}  // namespace

// An unknown id gives false; the position is used as an index into entries() only once it is known
// to exist.
bool EditServerDialog::can_edit(state::browser::Browser& browser, std::string_view id) {
  const auto& list = browser.list(SourceTab::Favorites).list();
  const auto at = list.position_of(id);
  return at && !list.entries()[*at].demo;
}

EditServerDialog::EditServerDialog(state::browser::Browser* browser, std::string id, QWidget* layer)
    : DialogView(QStringLiteral("edit-dialog"), QStringLiteral("Edit server"), S.edit_width, layer),
      browser_(browser),
      id_(std::move(id)) {
  std::string alias, group, notes;
  if (browser) {
    auto& favorites = browser->list(SourceTab::Favorites);
    const auto& list = favorites.list();
    if (const auto at = list.position_of(id_)) {
      const auto& entry = list.entries()[*at];
      address_ = entry.address;
      engine_ = entry.engine;
      old_group_ = entry.group.to_optional();
      alias = entry.alias.value_or("");
      group = entry.group.value_or("");
      notes = entry.notes.value_or("");
      const auto name = state::browser::row_name(favorites, *at);
      // A missing or blank row name falls back to the address, which build_header() then shows
      // once instead of twice.
      title_ = name && !model::text::trim(*name).empty() ? *name : address_;
    }
    for (const auto& name : list.groups()) {
      // Demo rows are left out because save() skips them too. The edited server itself is counted,
      // which is why rename_offer() takes one off.
      const auto count = std::count_if(list.entries().begin(), list.entries().end(),
                                       [&](const auto& e) { return !e.demo && e.group == name; });
      groups_.emplace_back(name, static_cast<std::uint64_t>(count));
    }
  }
  // With no browser or no matching row the id stands in for both texts, so the header still has a
  // line to show.
  if (address_.empty()) address_ = title_ = id_;

  alias_ = new kit::text_input::TextInput(
      "Alias", "Name shown in the list (empty: the server's own name)", this);
  group_ = new kit::text_input::TextInput("Group", "No group", this);
  notes_ = new kit::text_area::TextArea("Notes", "Owner, renewal date, plugins\u2026", this);
  notes_->rows(4, 10);
  // Filled before the subscriptions below: redraw() uses clear_, the chips and the rename row,
  // which do not exist yet, so an event published here must not reach it.
  alias_->set_text(alias);
  group_->set_text(group);
  notes_->set_text(notes);
  for (auto* input : {alias_, group_}) {
    input->events().subscribe(this, [this](TextInputEvent e) {
      if (closed()) return;
      if (e == TextInputEvent::Submit) return save();
      redraw();
    });
  }
  // Nothing else in the dialog depends on the notes text, so its edits need no redraw().
  notes_->events().subscribe(this, [this](TextInputEvent e) {
    if (!closed() && e == TextInputEvent::Submit) save();
  });

  auto* notes_block = new QWidget;
  auto* notes_column = new QVBoxLayout(notes_block);
  notes_column->setContentsMargins(0, 0, 0, 0);
  notes_column->setSpacing(qRound(S.notes_gap));
  notes_column->addWidget(text_block(QStringLiteral("Notes"), S.neutral, false));
  notes_view_ = new kit::text_area::TextAreaView(notes_);
  notes_column->addWidget(notes_view_);

  auto* chips = new kit::flow_row::FlowRow(qRound(S.chip_gap));
  chips->setContentsMargins(qRound(S.chip_inset), 0, 0, 0);
  chip_row_ = chips;
  chip_row_->setObjectName(QStringLiteral("edit-group-chips"));
  for (std::size_t i = 0; i < kMaxChips; ++i) {
    chips_[i] = new kit::button::Button(QStringLiteral("edit-group-pick-%1").arg(i), chip_row_);
    chips_[i]->style(kit::button::ButtonStyle::Secondary).height(S.button_height).track_focus();
    chips_[i]->on_click([this, i] {
      // The names are worked out again by the rule redraw() labelled the chips with, so chip i
      // stands for names[i]; the bound covers a chip past the end of a shorter list.
      const auto names = suggestions();
      if (i < names.size()) group_->set_text(names[i]);
    });
  }

  rename_row_ = new QWidget;
  auto* rename_layout = new QHBoxLayout(rename_row_);
  rename_layout->setContentsMargins(qRound(S.rename_inset), 0, 0, 0);
  rename_ = new kit::checkbox::Checkbox(QStringLiteral("edit-rename-all"), QString(), false);
  rename_->on_change([this](bool on) {
    // Kept apart from the box itself, so the choice survives while the offer is hidden and
    // redraw() can put it back.
    rename_all_ = on;
    redraw();
  });
  rename_layout->addWidget(rename_, 0, Qt::AlignLeft | Qt::AlignVCenter);
  rename_layout->addStretch(1);

  status_ = status_line(QStringLiteral("edit-status"),
                        QStringLiteral("Saved to servers.json (no passwords)."));
  auto* foot = status_footer(status_);
  cancel_ = new kit::button::Button(QStringLiteral("edit-cancel"));
  cancel_->label(QStringLiteral("Cancel"))
      .style(kit::button::ButtonStyle::Ghost)
      .height(S.button_height)
      .track_focus()
      .on_click([this] { close_dialog(); });
  save_ = new kit::button::Button(QStringLiteral("edit-save"));
  save_->label(QStringLiteral("Save"))
      .style(kit::button::ButtonStyle::Primary)
      .height(S.button_height)
      .track_focus()
      .on_click([this] { save(); });
  if (auto keys = keys::shortcut_label("Submit (multi-line fields)"))
    save_->shortcut(ui::qtext(*keys));
  foot->layout()->addWidget(cancel_);
  foot->layout()->addWidget(save_);

  // build_group_row() creates clear_ here, so this has to come before the first redraw(), which
  // shows or hides it.
  children({build_header(),
            field(QStringLiteral("Alias"), new kit::text_input::TextInputView(alias_)),
            field(QStringLiteral("Group"), build_group_row()), chip_row_, rename_row_, notes_block,
            foot});
  redraw();
  show();
  alias_->focus_handle().focus();
}

QWidget* EditServerDialog::build_header() {
  auto* header = new QWidget;
  header->setObjectName(QStringLiteral("edit-header"));
  auto* column = new QVBoxLayout(header);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(qRound(S.header_gap));
  if (title_ != address_) {
    const QFont bold = S.title_font.qfont();
    auto* title = text_block(ui::qtext(title_), S.figure, false, &bold);
    title->setObjectName(QStringLiteral("edit-title"));
    column->addWidget(title);
  }
  const QFont mono = S.mono_font.qfont();
  auto* line = text_block(
      ui::qtext(fmt::format("{} \u00b7 {}", address_,
                            engine_ == qlm_core::a2s::Engine::Source ? "Source" : "GoldSrc")),
      S.muted, false, &mono);
  line->setObjectName(QStringLiteral("edit-address"));
  column->addWidget(line);
  return header;
}

QWidget* EditServerDialog::build_group_row() {
  auto* row = new QWidget;
  row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(qRound(S.group_row_gap));
  layout->addWidget(new kit::text_input::TextInputView(group_), 1, Qt::AlignVCenter);
  clear_ = new kit::button::Button(QStringLiteral("edit-group-clear"));
  clear_->label(QStringLiteral("Clear"))
      .tooltip(QStringLiteral("Clear group"))
      .style(kit::button::ButtonStyle::Ghost)
      .height(S.clear_height)
      .track_focus()
      .on_click([this] {
        group_->clear();
        group_->focus_handle().focus();
      });
  layout->addWidget(clear_, 0, Qt::AlignVCenter);
  return row;
}

// Compares with the text exactly as typed and keeps the order of groups_. With nine groups and one
// of them in the field the other eight are offered; with nothing typed the first eight are, and
// the ninth is left out.
std::vector<std::string> EditServerDialog::suggestions() const {
  std::vector<std::string> names;
  const std::string& typed = group_->text();
  for (const auto& [name, count] : groups_) {
    if (names.size() == kMaxChips) break;
    if (name != typed) names.push_back(name);
  }
  return names;
}

// Offers nothing when the server had no group, the text is unchanged or the server was alone in
// its group. For an old group of three it returns the name and 2, the edited server being left
// out.
std::optional<std::pair<std::string, std::uint64_t>> EditServerDialog::rename_offer() const {
  if (!old_group_ || group_->text() == *old_group_) return std::nullopt;
  for (const auto& [name, count] : groups_) {
    if (name == *old_group_) {
      if (count > 1) return std::pair{name, count - 1};
      return std::nullopt;
    }
  }
  return std::nullopt;
}

void EditServerDialog::redraw() {
  const std::string& typed = group_->text();
  // The focus order is rebuilt on each call from the widgets shown now, so a hidden chip, clear
  // button or rename box is not in it.
  std::vector<ui::FocusHandle> order{alias_->focus_handle(), group_->focus_handle()};
  clear_->setVisible(!typed.empty());
  if (!typed.empty()) order.emplace_back(clear_);

  const auto names = suggestions();
  for (std::size_t i = 0; i < kMaxChips; ++i) {
    const bool shown = i < names.size();
    if (shown) {
      chips_[i]
          ->label(ui::qtext(names[i]))
          .tooltip(ui::qtext(fmt::format("Use group {}", names[i])));
      order.emplace_back(chips_[i]);
    }
    chips_[i]->setVisible(shown);
  }
  chip_row_->setVisible(!names.empty());
  static_cast<kit::flow_row::FlowRow*>(chip_row_)->relayout();

  const auto offer = rename_offer();
  rename_row_->setVisible(offer.has_value());
  if (offer) {
    // Puts the edited server back into the number: an offer of 2 others reads as "all 3 servers".
    const auto servers = offer->second + 1;
    rename_->set_label(ui::qtext(
        typed.empty() ? fmt::format("Remove all {} servers from \"{}\"", servers, offer->first)
                      : fmt::format("Rename \"{}\" to \"{}\" on all {} servers", offer->first,
                                    typed, servers)));
    rename_->set_checked(rename_all_);
    order.emplace_back(rename_);
  }
  order.push_back(notes_->focus_handle());
  order.emplace_back(cancel_);
  order.emplace_back(save_);
  fields(std::move(order));
}

void EditServerDialog::save() {
  if (closed()) return;
  // The browser can be destroyed while the dialog is open, which clears the QPointer; there is
  // nothing left to save to then.
  if (!browser_) return close_dialog();
  auto& favorites = browser_->list(SourceTab::Favorites);
  // Taken from the list now, not from the copies made at opening, so a rename reaches servers that
  // joined the group while the dialog was open.
  std::vector<ServerMeta> metas;
  for (const auto& e : favorites.list().entries()) {
    if (!e.demo)
      metas.push_back({e.id, e.alias.to_optional(), e.group.to_optional(), e.notes.to_optional()});
  }
  // A tick alone is not enough: the offer may have gone since, for example when the old group name
  // was typed back in.
  const bool rename = rename_all_ && rename_offer().has_value();
  const EditPlan plan =
      plan_edit(id_, alias_->text(), group_->text(), notes_->text(), rename, metas);
  // Read before the update: views that follow the list may drop a filter on a group
  // that no longer exists.
  const bool follow =
      plan.rename && browser_->group_filter == model::list::GroupFilter::named(plan.rename->first);
  favorites.update_metas(plan.updates, state::servers::OnSaveError::Undo);
  if (const auto& error = favorites.save_error()) {
    // Nothing changed; the fields keep what was typed for another try.
    set_status_text(status_, ui::qtext(*error), S.error);
    return;
  }
  if (follow) {
    // An empty new name means the group was removed, so the filter opens to any group; otherwise
    // it follows the group to its new name.
    const std::string& next = plan.rename->second;
    browser_->group_filter =
        next.empty() ? model::list::GroupFilter::any() : model::list::GroupFilter::named(next);
    browser_->apply_filter();
  }
  close_dialog();
}

}  // namespace dialogs::edit_server
