/*
 * Adds many servers to the favourites from a text box with one address to a line. submit hands the
 * text and the known addresses to plan_batch, adds the planned entries in one go, and leaves just
 * the rejected lines in the box for correction. The status line shows the live line count until a
 * submit stores a message in status_; the next edit of the box drops it again. submit changes the
 * box itself, so skip_change_ keeps that change from wiping the fresh message.
 */
#include "dialogs/batch_add/batch_add_dialog.h"

#include <fmt/format.h>

#include <QLayout>

#include "dialogs/add_server/add_server_dialog.h"
#include "dialogs/batch_add/plan.h"
#include "dialogs/editing_style.h"
#include "keys/shortcuts.h"
#include "kit/button/button.h"
#include "kit/select/select.h"
#include "kit/text_area/text_area.h"
#include "kit/text_area/text_area_view.h"
#include "kit/text_input/text_input.h"
#include "kit/text_input/text_input_view.h"
#include "model/text/text.h"
#include "state/browser/browser.h"
#include "state/servers/server_list_state.h"
#include "ui/qtext.h"

namespace dialogs::batch_add {

namespace {

const EditingStyle& S = kEditing;
using kit::text_input::TextInputEvent;

}  // namespace

// Only exactly one is singular: 0 gives "0 lines".
std::string line_count_text(std::size_t count) {
  return fmt::format("{} {}", thousands(count), count == 1 ? "line" : "lines");
}

// A null browser is allowed: the dialog opens with the plain placeholder, and submit returns
// early.
BatchAddDialog::BatchAddDialog(state::browser::Browser* browser, QWidget* layer)
    : DialogView(QStringLiteral("batch-dialog"), QStringLiteral("Batch add servers"), S.batch_width,
                 layer),
      browser_(browser),
      status_colour_(S.neutral) {
  const std::string placeholder =
      browser ? add_server::group_placeholder(*browser) : std::string("optional");
  addresses_ = new kit::text_area::TextArea("Server addresses, one per line",
                                            "198.51.100.20:27015\nplay.example.org", this);
  addresses_->monospace().rows(S.batch_min_rows, S.batch_max_rows);
  engine_ =
      new kit::select::Select(QStringLiteral("Engine"), {"GoldSrc", "Source"}, 0, S.engine_width);
  group_ = new kit::text_input::TextInput("Group for the added servers", placeholder, this);
  addresses_->events().subscribe(this, [this](TextInputEvent e) { on_box(static_cast<int>(e)); });
  // Typing a group changes neither the count nor the message, so only Enter matters here.
  group_->events().subscribe(this, [this](TextInputEvent e) {
    if (e == TextInputEvent::Submit) submit();
  });

  auto* box = new kit::text_area::TextAreaView(addresses_);
  box->overlay_scrollbar(QStringLiteral("batch-scrollbar"));
  auto* group_view = new kit::text_input::TextInputView(group_);
  status_element_ = status_line(QStringLiteral("batch-status"), QString());
  auto* foot = status_footer(status_element_);
  close_ = new kit::button::Button(QStringLiteral("batch-close"));
  close_->label(QStringLiteral("Close"))
      .style(kit::button::ButtonStyle::Ghost)
      .height(S.button_height)
      .track_focus()
      .on_click([this] { close_dialog(); });
  submit_ = new kit::button::Button(QStringLiteral("batch-submit"));
  submit_->label(QStringLiteral("Add servers"))
      .style(kit::button::ButtonStyle::Primary)
      .height(S.button_height)
      .track_focus()
      .on_click([this] { submit(); });
  // The hint is added only when the shortcut has a label.
  if (auto keys = keys::shortcut_label("Submit (multi-line fields)"))
    submit_->shortcut(ui::qtext(*keys));
  foot->layout()->addWidget(close_);
  foot->layout()->addWidget(submit_);

  children({hint(QStringLiteral("One address per line: ip:port or host:port (port 27015 if left "
                                "out). Lines starting with # are skipped.")),
            box, field(QStringLiteral("Engine"), engine_),
            field(QStringLiteral("Group"), group_view), foot});
  fields({addresses_->focus_handle(), ui::FocusHandle(engine_), group_->focus_handle(),
          ui::FocusHandle(close_), ui::FocusHandle(submit_)});
  redraw();
  show();
  addresses_->focus_handle().focus();
}

// Counts the lines that are not blank; those starting with # count as well. For "a\n\nb", of size
// 4, the pieces start at 0, 2 and 3, the middle one is blank, and the result is 2. The start then
// becomes 5, past the size, which ends the loop.
std::size_t BatchAddDialog::line_count() const {
  const std::string_view text = addresses_->text();
  std::size_t count = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (!model::text::trim(text.substr(start, end - start)).empty()) ++count;
    start = end + 1;
  }
  return count;
}

void BatchAddDialog::on_box(int event) {
  if (closed()) return;
  if (static_cast<TextInputEvent>(event) == TextInputEvent::Submit) return submit();
  // Swallows the one change event caused by submit putting text into the box. Submit events are
  // handled above, so the flag cannot eat one of them.
  if (skip_change_) {
    skip_change_ = false;
    return;
  }
  // The message and the red mark belong to the text as it was submitted; after an edit the line
  // count takes their place.
  if (status_) {
    status_.reset();
    addresses_->set_invalid(false);
  }
  redraw();
}

// The line count is tested here too, because the keyboard reaches this method without the button.
void BatchAddDialog::submit() {
  if (closed() || !browser_ || line_count() == 0) return;
  const auto engine =
      engine_->selected() != 0 ? qlm_core::a2s::Engine::Source : qlm_core::a2s::Engine::GoldSrc;
  auto& list = browser_->list(persist::layout::SourceTab::Favorites);
  std::vector<std::string> known;
  known.reserve(list.list().entries().size());
  for (const auto& entry : list.list().entries()) {
    // Demo rows are left out, so an address that only a demo row has does not count as already
    // known.
    if (!entry.demo) known.push_back(entry.address);
  }
  BatchPlan plan = plan_batch(addresses_->text(), engine, group_->text(), known);
  // Taken before the entries are moved away, as the message below needs the number.
  const std::size_t planned = plan.entries.size();
  auto added = list.add_entries(std::move(plan.entries), state::servers::OnSaveError::Undo);
  if (list.save_error()) {
    // Nothing was added; the box keeps every line for another try.
    status_ = *list.save_error();
    status_colour_ = S.error;
    addresses_->focus_handle().focus();
    redraw();
    return;
  }
  // The first added server becomes the selected one. When nothing was added, the selection stays
  // as it is.
  if (!added.empty()) {
    list.list().select_id(added.front());
    list.notify();
  }
  const std::size_t invalid = plan.invalid.size();
  // Planned entries that the list did not take are reported as already there: with 5 planned, 4
  // added and 2 known beforehand, the message gets 4 added and 3 already present.
  status_ = batch_message(added.size(), plan.already + (planned - added.size()), invalid);
  // With 2 invalid lines the colour is the error one if nothing was added and the partial one if
  // something was.
  status_colour_ = invalid == 0 ? S.neutral : added.empty() ? S.error : S.partial;

  // Moving the entries out of the plan left its invalid lines untouched. They are joined without a
  // trailing line break; with none, the box ends up empty.
  std::string left;
  for (std::size_t i = 0; i < invalid; ++i) {
    if (i) left += '\n';
    left += plan.invalid[i];
  }
  // Has to be set before set_text, whose change event would otherwise clear status_.
  skip_change_ = true;
  addresses_->set_text(std::move(left));
  addresses_->set_invalid(invalid != 0);
  addresses_->focus_handle().focus();
  redraw();
}

// A message wins over the count, but the button follows the count alone: with rejected lines left
// in the box it stays enabled, and after a batch without any it is disabled.
void BatchAddDialog::redraw() {
  const std::size_t count = line_count();
  if (status_) {
    set_status_text(status_element_, ui::qtext(*status_), status_colour_);
  } else {
    set_status_text(status_element_, ui::qtext(line_count_text(count)), S.neutral);
  }
  submit_->disabled(count == 0);
}

}  // namespace dialogs::batch_add
