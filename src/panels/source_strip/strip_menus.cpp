// The strip's menus and the Steam Web API key form.
#include "keys/actions.h"
#include "model/text/text.h"
#include "panels/source_strip/source_strip.h"
#include "state/browser/browser.h"
#include "ui/action.h"

namespace panels::source_strip {

// Builds the items for one kind. The Filters and Master cases read through browser_ without a
// check, so a caller must know the browser exists, as show_menu() does. The callbacks hold guarded
// pointers because an item may be chosen after the strip or browser is gone.
std::vector<kit::menu::MenuItem> SourceStrip::menu_items(StripMenu kind) {
  QPointer<SourceStrip> self(this);
  QPointer<state::browser::Browser> browser = browser_;
  switch (kind) {
    case StripMenu::Filters:
      return filters_items(
          browser_->active_list().list().filter(), browser_->shared().maxPing,
          [self](ListFlag flag, bool on) {
            if (self) self->toggle_list_flag(flag, on);
          },
          [browser](std::optional<std::uint32_t> ms) {
            if (browser) browser->set_max_ping(ms);
          });
    case StripMenu::Master:
      return master_items(
          access_.master_rows(), browser_->master_filter(),
          [browser](std::optional<std::string> id) {
            if (browser) browser->set_master_filter(std::move(id));
          },
          [self] {
            if (self) ui::dispatch(self, ui::Action::of<keys::OpenMasters>());
          });
    case StripMenu::Listing:
      return listing_items();
    case StripMenu::Key:
      return key_items(
          [self] {
            if (self) self->open_key_form();
          },
          [self] {
            if (self) self->ask_key_removal();
          },
          [self] {
            if (self) self->open_key_page();
          });
    case StripMenu::None:
      break;
  }
  return {};
}

std::vector<kit::menu::MenuItem> SourceStrip::listing_items() const {
  // Copied into the callback, so choosing an address does not depend on the strip still existing.
  auto select = access_.select_address;
  return listing_menu(access_.listing_results(),
                      [select](const std::string& address) { select(address); });
}

void SourceStrip::show_menu(StripMenu kind) {
  auto* button = menu_button(kind);
  if (!button || !browser_) return;
  // Closes the previous menu first, since open_menu_ has room for just one.
  close_menu();
  auto* menu = kit::menu::ContextMenu::build(window(), menu_items(kind));
  menu->set_width(s_.menu_width);
  QPointer<kit::menu::ContextMenu> weak(menu);
  // The comparison keeps a late dismissal of an earlier menu from closing the one that replaced
  // it.
  menu->dismissed().subscribe(this, [this, weak](const kit::menu::Dismiss&) {
    if (weak && open_menu_.menu == weak) close_menu();
  });
  open_menu_ = {kind, menu};
  menu->show_at(button->mapTo(window(), QPoint(0, int(s_.menu_offset))));
  render();
}

void SourceStrip::close_menu() {
  if (open_menu_.menu) {
    // Unsubscribed before it goes, so closing cannot call back into this method. Deletion is
    // deferred because the call may come from the menu's own dismissal.
    open_menu_.menu->dismissed().unsubscribe(this);
    open_menu_.menu->deleteLater();
  }
  // Read before the reset, and from the kind rather than the pointer: the guarded pointer turns
  // null if the menu was destroyed elsewhere, yet the strip still has to redraw.
  const bool was_open = open_menu_.kind != StripMenu::None;
  open_menu_ = {};
  if (was_open) render();
}

void SourceStrip::toggle_list_flag(ListFlag flag, bool on) {
  if (!browser_) return;
  auto& list = browser_->active_list();
  // Works on a copy of the filter and stores it whole; notify() comes last, when the new filter is
  // in place and saved.
  auto filter = browser_->filter_for(list);
  set_flag(filter, flag, on);
  list.set_filter(std::move(filter));
  list.save();
  list.notify();
}

void SourceStrip::open_key_form() {
  key_form_open_ = true;
  // Drawn before the focus moves, because the visibility test below depends on the row now showing
  // the field.
  render();
  // The field replaces the button that had the focus.
  if (key_view_->isVisible()) key_view_->setFocus(Qt::OtherFocusReason);
}

void SourceStrip::ask_key_removal() {
  key_remove_confirm_ = true;
  render();
  // The safe answer takes the focus, so Return does not remove the key by accident.
  if (auto* no = buttons_[Element::RemoveNo]; no->isVisible()) no->setFocus(Qt::OtherFocusReason);
}

void SourceStrip::cancel_key_form() {
  key_form_open_ = false;
  // Reset before the field is cleared, so an edit event from clear() finds no error to take back
  // and causes no extra redraw.
  key_error_ = false;
  key_input_->clear_invalid();
  key_input_->clear();
  render();
}

void SourceStrip::confirm_key_removal() {
  // Dropped before the key is removed, so a redraw during the removal no longer asks the question.
  key_remove_confirm_ = false;
  access_.remove_key();
  render();
}

void SourceStrip::cancel_key_removal() {
  key_remove_confirm_ = false;
  render();
}

void SourceStrip::open_key_page() {
  access_.open_url(key_page_url());
}

void SourceStrip::submit_key() {
  // An own copy, which outlives the clearing of the field below. Input of blanks only trims to
  // empty and counts as no key.
  const std::string key(model::text::trim(key_input_->text()));
  if (key.empty()) {
    // Nothing to save: the form stays open with what was typed, and says why.
    key_error_ = true;
    key_input_->mark_invalid();
    render();
    return;
  }
  key_error_ = false;
  key_input_->clear_invalid();
  key_input_->clear();
  // The form is closed before the key is saved, so a redraw set off by the save already shows the
  // row without it.
  key_form_open_ = false;
  access_.save_key(key);
  render();
}

}  // namespace panels::source_strip
