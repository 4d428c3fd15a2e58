/*
 * Builds the question that stands between a remove command and the list, and carries out the
 * answer. The constructor turns the ids into a title, message and button text through one_name()
 * and remove_texts(), then confirm() hands the same ids to the list state. A failed save keeps the
 * dialog open with the error shown; otherwise it closes through close_dialog(), which Cancel uses
 * directly.
 */
#include "dialogs/confirm/confirm_remove.h"

#include <fmt/format.h>

#include <QHBoxLayout>

#include "dialogs/editing_style.h"
#include "kit/button/button.h"
#include "kit/style/form.h"
#include "state/servers/server_list_state.h"
#include "ui/qtext.h"

namespace dialogs::confirm {

namespace {

const EditingStyle& S = kEditing;

// The name of the row when exactly one server is removed, and nothing for zero or several. The id
// itself stands in when the list is gone or does not hold the row, so a single removal still has
// something to show.
std::optional<std::string> one_name(const state::servers::ServerListState* list,
                                    const std::vector<std::string>& ids) {
  if (ids.size() != 1) return std::nullopt;
  if (list) {
    const auto& model = list->list();
    if (const auto at = model.position_of(ids.front()); at && *at < model.rows().size()) {
      return std::string(model.rows()[*at].name_cell());
    }
  }
  return ids.front();
}

}  // namespace

RemoveTexts remove_texts(std::size_t count, const std::string& name) {
  if (count == 1) {
    return {
        "Remove server?",
        fmt::format("{} will be removed from the list. Its history stays in history.sqlite.", name),
        "Remove"};
  }
  return {fmt::format("Remove {} servers?", count),
          fmt::format("{} servers will be removed from the list. Their history stays in "
                      "history.sqlite.",
                      count),
          count > 1 ? fmt::format("Remove {}", count) : std::string("Remove")};
}

// The two name lookups depend on order: the base class is initialised first and reads `ids` before
// it is moved from, while name_ must read ids_, which is declared ahead of it and already filled.
ConfirmRemove::ConfirmRemove(state::servers::ServerListState* list, std::vector<std::string> ids,
                             QWidget* layer)
    : DialogView(QStringLiteral("confirm-remove"),
                 ui::qtext(remove_texts(ids.size(), one_name(list, ids).value_or("")).title),
                 S.confirm_width, layer),
      list_(list),
      ids_(std::move(ids)),
      name_(one_name(list, ids_)) {
  const RemoveTexts texts = remove_texts(ids_.size(), name_.value_or(""));
  message_ = text_block(ui::qtext(texts.message), S.neutral, true);
  message_->setObjectName(QStringLiteral("confirm-message"));
  // Shown only when servers.json could not be written.
  status_ = status_line(QStringLiteral("confirm-status"), QString());
  status_->hide();

  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, qRound(kit::style::kForm.footer_padding_top), 0, 0);
  layout->setSpacing(qRound(S.gap));
  layout->addStretch(1);
  cancel_ = new kit::button::Button(QStringLiteral("confirm-cancel"));
  cancel_->label(QStringLiteral("Cancel"))
      .style(kit::button::ButtonStyle::Ghost)
      .height(S.button_height)
      .track_focus()
      .on_click([this] { close_dialog(); });
  remove_ = new kit::button::Button(QStringLiteral("confirm-remove-ok"));
  remove_->label(ui::qtext(texts.button))
      .style(kit::button::ButtonStyle::Danger)
      .height(S.button_height)
      .track_focus()
      .on_click([this] { confirm(); });
  layout->addWidget(cancel_);
  layout->addWidget(remove_);

  children({message_, status_, row});
  fields({ui::FocusHandle(cancel_), ui::FocusHandle(remove_)});
  show();
  cancel_->setFocus(Qt::OtherFocusReason);
}

void ConfirmRemove::confirm() {
  if (closed()) return;
  if (list_) {
    // The list undoes the removal when saving fails, so ids_ is kept for the next try.
    list_->remove_many(ids_, state::servers::OnSaveError::Undo);
    if (const auto& error = list_->save_error()) {
      // Nothing was removed; the dialog stays for another try.
      set_status_text(status_, ui::qtext(*error), S.error);
      status_->show();
      return;
    }
  }
  // Reached also when the list is gone: the dialog then closes with nothing removed.
  ids_.clear();
  close_dialog();
}

}  // namespace dialogs::confirm
