/*
 * Collects an address, an engine, an alias and a group and adds them as one server to the
 * favourites list. Input events arrive in on_input, which either submits or clears an old error;
 * submit records its outcome in error_ or added_, and redraw turns those two into the status line.
 * Each path that changes them ends in redraw, which also decides whether "Add" is enabled.
 */
#include "dialogs/add_server/add_server_dialog.h"

#include <fmt/format.h>

#include <QLayout>

#include "dialogs/editing_style.h"
#include "kit/button/button.h"
#include "kit/select/select.h"
#include "kit/text_input/text_input.h"
#include "kit/text_input/text_input_view.h"
#include "model/text/text.h"
#include "state/browser/browser.h"
#include "state/servers/server_list_state.h"
#include "ui/qtext.h"

namespace dialogs::add_server {

namespace {

const EditingStyle& S = kEditing;
using kit::text_input::TextInputEvent;

state::servers::ServerListState& favorites(state::browser::Browser& browser) {
  return browser.list(persist::layout::SourceTab::Favorites);
}

}  // namespace

// Takes a reference, so both dialogs that use it test their browser pointer first.
std::string group_placeholder(state::browser::Browser& browser) {
  const auto& groups = favorites(browser).list().groups();
  if (groups.empty()) return "optional";
  return fmt::format("optional, e.g. {}", groups.front());
}

// The browser may be null: the dialog is still built and shown, but submit does nothing.
AddServerDialog::AddServerDialog(state::browser::Browser* browser, QWidget* layer)
    : DialogView(QStringLiteral("add-dialog"), QStringLiteral("Add server"), S.add_width, layer),
      browser_(browser) {
  const std::string placeholder = browser ? group_placeholder(*browser) : "optional";
  address_ =
      new kit::text_input::TextInput("Server address", "host:port (port defaults to 27015)", this);
  address_->set_mono(true);
  engine_ =
      new kit::select::Select(QStringLiteral("Engine"), {"GoldSrc", "Source"}, 0, S.engine_width);
  alias_ = new kit::text_input::TextInput("Alias", "optional name shown in the list", this);
  group_ = new kit::text_input::TextInput("Group", placeholder, this);
  // The event is passed on as an int because the header does not know the event type. Choosing an
  // engine needs no handler, as neither the status nor the button depends on it.
  for (auto* input : {address_, alias_, group_}) {
    input->events().subscribe(this, [this](TextInputEvent e) { on_input(static_cast<int>(e)); });
  }

  auto* address_view = new kit::text_input::TextInputView(address_);
  auto* alias_view = new kit::text_input::TextInputView(alias_);
  auto* group_view = new kit::text_input::TextInputView(group_);
  status_ = status_line(QStringLiteral("add-status"), QString());
  auto* foot = status_footer(status_);
  auto* close = new kit::button::Button(QStringLiteral("add-close"));
  close->label(QStringLiteral("Close"))
      .style(kit::button::ButtonStyle::Ghost)
      .height(S.button_height)
      .on_click([this] { close_dialog(); });
  submit_ = new kit::button::Button(QStringLiteral("add-submit"));
  submit_->label(QStringLiteral("Add"))
      .style(kit::button::ButtonStyle::Primary)
      .height(S.button_height)
      .on_click([this] { submit(); });
  foot->layout()->addWidget(close);
  foot->layout()->addWidget(submit_);

  children({field(QStringLiteral("Address"), address_view),
            field(QStringLiteral("Engine"), engine_), field(QStringLiteral("Alias"), alias_view),
            field(QStringLiteral("Group"), group_view), foot});
  fields({address_->focus_handle(), ui::FocusHandle(engine_), alias_->focus_handle(),
          group_->focus_handle()});
  redraw();
  show();
  address_->focus_handle().focus();
}

// An edit in any of the three fields dismisses the error and the address mark. The "Added" text
// survives edits and stays until the next attempt replaces it.
void AddServerDialog::on_input(int event) {
  if (closed()) return;
  if (static_cast<TextInputEvent>(event) == TextInputEvent::Submit) return submit();
  if (error_) {
    error_.reset();
    address_->clear_invalid();
  }
  redraw();
}

// Repeats the test for an empty address although the button is disabled then, since the Enter key
// comes here without the button.
void AddServerDialog::submit() {
  if (closed() || !browser_) return;
  // The trimmed view points into this copy, which therefore has to live until added_ is set, after
  // the add.
  const std::string typed = address_->text();
  const std::string_view trimmed = model::text::trim(typed);
  if (trimmed.empty()) return;
  // The index follows the order of the names given to the select: 0 is GoldSrc, 1 is Source.
  const auto engine =
      engine_->selected() != 0 ? qlm_core::a2s::Engine::Source : qlm_core::a2s::Engine::GoldSrc;
  auto& list = favorites(*browser_);
  auto result = list.add_server(typed, engine, alias_->text(), group_->text());
  if (!result) {
    error_ = result.error().text;
    added_.reset();
    // A failed save is no fault of the address: everything typed stays for another try.
    if (!list.save_error()) address_->mark_invalid();
  } else {
    // Selecting comes before notify, so whoever is notified already finds the new server selected.
    // The focus returns to the emptied address field for the next entry.
    error_.reset();
    added_ = std::string(trimmed);
    address_->clear();
    alias_->clear();
    list.list().select_id(result.value());
    list.notify();
    address_->focus_handle().focus();
  }
  redraw();
}

// At most one of error_ and added_ is set, as submit resets the other; with neither, the line says
// where servers are saved.
void AddServerDialog::redraw() {
  if (error_) {
    set_status_text(status_, ui::qtext(*error_), S.error);
  } else if (added_) {
    set_status_text(status_, ui::qtext(fmt::format("Added {}", *added_)), S.muted);
  } else {
    set_status_text(status_, QStringLiteral("Saved to servers.json (no passwords)."), S.muted);
  }
  // The same test as in submit: an address of spaces alone keeps the button disabled.
  submit_->disabled(model::text::trim(address_->text()).empty());
}

}  // namespace dialogs::add_server
