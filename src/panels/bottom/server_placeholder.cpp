/*
 * Fills its area with one of two children: the caption made once in the constructor, or a state
 * widget that no_server() may return. Browser notifications lead to render(), which compares case
 * and source before replacing the state, and resizeEvent() stretches both children.
 */
#include "panels/bottom/server_placeholder.h"

#include <QResizeEvent>

#include "kit/empty_state/empty_state.h"
#include "kit/style/palette.h"
#include "panels/list_empty/no_server.h"
#include "panels/placeholder/placeholder_panel.h"
#include "state/browser/browser.h"
#include "ui/events.h"

namespace panels::bottom {

ServerPlaceholder::ServerPlaceholder(const QString& id, const QString& empty_id,
                                     const QString& what, const QString& caption,
                                     state::browser::Browser* browser, QWidget* parent)
    : QWidget(parent), empty_id_(empty_id), what_(what), browser_(browser) {
  setObjectName(id);
  setAccessibleName(caption);
  setFocusPolicy(Qt::StrongFocus);
  caption_ = new PlaceholderPanel(id + "-placeholder", caption, kit::style::palette::kWindow, this);
  if (browser_) ui::observe(browser_.data(), this, [this] { render(); });
  render();
}

void ServerPlaceholder::render() {
  if (!browser_) return;
  const auto made_for = std::make_pair(list_empty::no_server_case(*browser_), browser_->active());
  if (made_for_ == made_for) return;
  made_for_ = made_for;
  if (state_) {
    state_->hide();
    // deleteLater() waits for the event loop, so the old state is hidden and unparented now and
    // cannot linger beside its successor.
    state_->setParent(nullptr);
    state_->deleteLater();
  }
  QWidget* state = list_empty::no_server(empty_id_, what_, *browser_, this);
  state_ = state;
  // A null state means a server can be shown, so the caption takes over.
  caption_->setVisible(!state);
  if (state) {
    state->setGeometry(rect());
    state->show();
  }
}

void ServerPlaceholder::resizeEvent(QResizeEvent*) {
  caption_->setGeometry(rect());
  if (state_) state_->setGeometry(rect());
}

}  // namespace panels::bottom
