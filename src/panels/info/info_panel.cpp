/*
 * Puts the worked-out content on screen and carries out its button commands. Each browser
 * notification leads to render, which stops if nothing changed, then tries show_in_place and falls
 * back to rebuild. The vectors blocks_ and buttons_ match content_ index by index, and content_
 * must describe the elements on show until show_in_place has compared it with the next content.
 * Clicks end in run, which takes a single server's id and address from content_.
 */
#include "panels/info/info_panel.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPainter>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include "icons/icons.h"
#include "kit/button/button.h"
#include "kit/empty_state/empty_state.h"
#include "kit/label/label.h"
#include "kit/scrollbar/area.h"
#include "model/server/address.h"
#include "panels/info/widgets.h"
#include "panels/list_empty/no_server.h"
#include "panels/server_table/server_table.h"
#include "state/browser/browser.h"
#include "ui/qtext.h"

namespace panels::info {

// The style is kept by reference, so it must outlive the panel. The browser is held weakly and may
// be null or go away first; the panel then keeps what it last showed.
InfoPanel::InfoPanel(state::browser::Browser* browser, std::shared_ptr<icons::Icons> icons,
                     QWidget* parent, const InfoStyle& style)
    : QWidget(parent), s_(style), browser_(browser), icons_(std::move(icons)) {
  kit::install_accessibility();
  setObjectName("info-panel");
  setAccessibleName("Server info");
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName("info-scroll");
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Not a Tab stop of its own: its links and buttons are, and the one that takes the focus
  // is scrolled into view.
  scroll_->setFocusPolicy(Qt::NoFocus);
  // The body inherits this palette, and QScrollArea::setWidget makes it fill its own background,
  // so it would cover the panel's colour with the default one otherwise.
  QPalette colours = scroll_->palette();
  colours.setColor(QPalette::Window, s_.background);
  colours.setColor(QPalette::Base, s_.background);
  scroll_->setPalette(colours);
  scroll_->viewport()->setAutoFillBackground(true);
  scrollbar_ = kit::scrollbar::overlay_scrollbar(scroll_, QStringLiteral("info-scrollbar"));
  if (browser_) ui::observe(browser_.data(), this, [this] { render(); });
  // The signal reports focus changes in the whole application, so only widgets inside the body
  // count. The vertical margin leaves the top space visible above the first element.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now && body_ && body_->isAncestorOf(now)) {
      scroll_->ensureWidgetVisible(now, 0, qRound(s_.top_space));
    }
  });
  render();
}

InfoPanel::~InfoPanel() {
  // Children go after this body, and focus moves while they go: no call may reach a panel
  // that is half gone.
  disconnect(qApp, nullptr, this, nullptr);
}

kit::A11y InfoPanel::accessibility() const {
  kit::A11y a;
  a.role = QAccessible::Pane;
  a.name = "Server info";
  return a;
}

void InfoPanel::render() {
  if (!browser_) return;
  InfoContent next = info_content(*browser_, icons_ ? icons_->game_icons.get() : nullptr);
  // A default InfoContent is already Blank, so a blank first result would compare equal. built_
  // makes sure the first render still builds.
  if (built_ && next == content_) return;
  if (built_ && show_in_place(next)) {
    content_ = std::move(next);
    return;
  }
  // Replaced before the call, because rebuild reads only content_.
  content_ = std::move(next);
  built_ = true;
  rebuild();
}

// Every refusal comes before the first change to a widget, so after false the old elements are
// untouched and rebuild can replace them. The shape checks also ensure that the old and new
// buttons can be indexed together.
bool InfoPanel::show_in_place(const InfoContent& next) {
  using Kind = InfoContent::Kind;
  auto* column = body_ ? qobject_cast<QVBoxLayout*>(body_->layout()) : nullptr;
  if (!column || next.kind != content_.kind ||
      (next.kind != Kind::Summary && next.kind != Kind::Single) ||
      blocks_.size() != content_.blocks.size() ||
      next.footnote.empty() != content_.footnote.empty() ||
      next.buttons.size() != content_.buttons.size() || buttons_.size() != next.buttons.size()) {
    return false;
  }
  // The same buttons; only their tooltips (which name the server) and states may change.
  for (std::size_t i = 0; i < next.buttons.size(); ++i) {
    const ButtonSpec& a = next.buttons[i];
    const ButtonSpec& b = content_.buttons[i];
    if (a.command != b.command || a.id != b.id || a.label != b.label || a.shortcut != b.shortcut ||
        a.danger != b.danger || a.tooltip.empty() != b.tooltip.empty()) {
      return false;
    }
  }
  if (next.accessible != content_.accessible) body_->setAccessibleName(ui::qtext(next.accessible));
  // Block by block: a row of the same label and elements takes the new values; any other is
  // built on its own in its place. The blocks are the column's first items.
  const auto make = [&](const Block& block) -> QWidget* {
    if (const auto* line = std::get_if<Line>(&block)) return new InfoRow(*line, body_, s_);
    return new StripView(std::get<Strip>(block), body_, s_);
  };
  // Taken out of the layout and hidden at once, but deleted only when control is back in the event
  // loop, so a widget whose own event led here stays alive until it has finished.
  const auto drop = [&](QWidget* widget) {
    column->removeWidget(widget);
    widget->hide();
    widget->deleteLater();
  };
  // Blocks are matched by position, not by label. A new Alias row at index 4 pushes each later
  // block down by one, so each of them is compared with a different old block.
  for (std::size_t i = 0; i < next.blocks.size(); ++i) {
    const Block& block = next.blocks[i];
    if (i < blocks_.size()) {
      const Block& old = content_.blocks[i];
      if (block == old) continue;
      // The variant index must match before the cast: the type of blocks_[i] follows the old
      // block, and an InfoRow must not be treated as a StripView.
      if (const auto* line = std::get_if<Line>(&block);
          line && old.index() == block.index() && static_cast<InfoRow*>(blocks_[i])->fits(*line)) {
        static_cast<InfoRow*>(blocks_[i])->show_line(*line);
        continue;
      }
      // A strip is reused only for the same sort, pings for pings and player counts for player
      // counts.
      if (const auto* strip = std::get_if<Strip>(&block);
          strip && old.index() == block.index() && strip->ping == std::get<Strip>(old).ping) {
        static_cast<StripView*>(blocks_[i])->set_strip(*strip);
        continue;
      }
      drop(blocks_[i]);
      blocks_[i] = make(block);
    } else {
      blocks_.push_back(make(block));
    }
    // The replaced widget has left the layout by now, so index i is the right slot. A block added
    // past the old end lands just before the button row.
    column->insertWidget(static_cast<int>(i), blocks_[i]);
    // Children in the column's order, as a body built afresh has them (focus, accessibility).
    if (QLayoutItem* after = column->itemAt(static_cast<int>(i) + 1); after && after->widget())
      blocks_[i]->stackUnder(after->widget());
    blocks_[i]->show();
  }
  // The new content has fewer blocks, so the surplus is taken from the end.
  while (blocks_.size() > next.blocks.size()) {
    drop(blocks_.back());
    blocks_.pop_back();
  }
  for (std::size_t i = 0; i < next.buttons.size(); ++i) {
    const ButtonSpec& spec = next.buttons[i];
    // A spacer has no button. In the others only the tooltip and the disabled state can still
    // differ, since the check above refused all other changes.
    if (!buttons_[i] || spec == content_.buttons[i]) continue;
    if (spec.tooltip != content_.buttons[i].tooltip) buttons_[i]->tooltip(ui::qtext(spec.tooltip));
    if (spec.disabled != content_.buttons[i].disabled) buttons_[i]->disabled(spec.disabled);
  }
  // The label exists exactly when the old footnote was not empty, and the check above made sure
  // the new one agrees.
  if (footnote_ && next.footnote != content_.footnote) {
    static_cast<kit::label::Label*>(footnote_)->set_text(ui::qtext(next.footnote));
  }
  return true;
}

void InfoPanel::rebuild() {
  if (empty_) {
    empty_->hide();
    empty_->deleteLater();
  }
  // setWidget would delete the previous body on the spot. Taking it out first lets it live until
  // the event loop, which matters when a click inside it led here.
  if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
  // The plain pointers below refer to children of the old body, so they are dropped together with
  // it.
  body_ = nullptr;
  blocks_.clear();
  footnote_ = nullptr;
  buttons_.clear();
  if (content_.kind == InfoContent::Kind::Empty) {
    auto* state = list_empty::no_server("info-empty", "its ping, players and map", *browser_, this);
    if (state && !content_.empty_hint.empty()) state->text(ui::qtext(content_.empty_hint));
    empty_ = state;
    // The empty state is a child of the panel, not of the scroll area, and no layout manages it,
    // so it takes the panel's whole area by hand.
    scroll_->hide();
    if (empty_) {
      empty_->setGeometry(rect());
      empty_->show();
    }
    return;
  }
  scroll_->show();
  // A blank leaves the scroll area on show with no body, and body_ stays null.
  if (content_.kind == InfoContent::Kind::Blank) return;
  auto* body = new QWidget;
  body->setObjectName(content_.kind == InfoContent::Kind::Summary ? "info-selection"
                                                                  : "info-server");
  body->setAccessibleName(ui::qtext(content_.accessible));
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, qRound(s_.top_space), 0, 0);
  column->setSpacing(0);
  for (const auto& block : content_.blocks) {
    if (const auto* line = std::get_if<Line>(&block)) {
      blocks_.push_back(new InfoRow(*line, body, s_));
    } else {
      blocks_.push_back(new StripView(std::get<Strip>(block), body, s_));
    }
    column->addWidget(blocks_.back());
  }
  auto* buttons = new WrapRow(body, s_);
  // The click handler holds the panel weakly and copies the command, because a later render
  // replaces content_ and the specs in it while the button may live on.
  QPointer<InfoPanel> self(this);
  for (const auto& spec : content_.buttons) {
    if (spec.command == Command::Spacer) {
      buttons->add(nullptr);
      // The null keeps buttons_ aligned with content_.buttons.
      buttons_.push_back(nullptr);
      continue;
    }
    auto* button = new kit::button::Button(ui::qtext(spec.id));
    button->label(ui::qtext(spec.label)).height(s_.button_height).disabled(spec.disabled);
    if (spec.danger) button->style(kit::button::ButtonStyle::Danger);
    if (!spec.tooltip.empty()) button->tooltip(ui::qtext(spec.tooltip));
    if (!spec.shortcut.empty()) button->shortcut(ui::qtext(spec.shortcut));
    const Command command = spec.command;
    button->on_click([self, command] {
      if (self) self->run(command);
    });
    buttons->add(button);
    buttons_.push_back(button);
  }
  column->addWidget(buttons);
  if (!content_.footnote.empty()) {
    auto* hint = new kit::label::Label("info-hint", s_.hint_font, s_.hint, body);
    hint->set_text(ui::qtext(content_.footnote));
    hint->set_word_wrap(true);
    hint->setContentsMargins(qRound(s_.button_margin), 0, qRound(s_.button_margin), 0);
    column->addWidget(hint);
    footnote_ = hint;
  }
  // Takes up the spare height, so the rows stay together at the top of a tall panel.
  column->addStretch(1);
  body_ = body;
  // Called once the layout is complete, as QScrollArea needs it, and it gives the scroll area
  // ownership of the body.
  scroll_->setWidget(body);
}

// The bulk commands read the browser's selection at the moment of the click, while the single ones
// act on the server that is on show.
void InfoPanel::run(Command command) {
  if (!browser_) return;
  auto& browser = *browser_;
  switch (command) {
    case Command::AddFavoritesBulk:
      browser.add_selection_to_favorites();
      break;
    case Command::CopyAddressesBulk:
      server_table::copy_selection(browser.active_list().list());
      break;
    case Command::CheckListingBulk:
      browser.check_selection_listing();
      break;
    case Command::RemoveServersBulk: {
      server_table::Remove remove;
      for (const auto& entry : browser.selected_entries()) remove.ids.push_back(entry.id);
      events_.publish(remove);
      break;
    }
    case Command::Edit:
      events_.publish(server_table::Edit{content_.entry_id});
      break;
    case Command::CopyAddress:
      QGuiApplication::clipboard()->setText(ui::qtext(content_.address));
      break;
    case Command::Connect: {
      auto parsed = model::server::parse_address(content_.address);
      // An address that does not parse opens nothing and records no connection.
      if (!parsed) break;
      QDesktopServices::openUrl(QUrl(ui::qtext("steam://connect/" + *parsed)));
      browser.record_connect(content_.address);
      break;
    }
    case Command::AddFavorite: {
      const auto& list = browser.active_list().list();
      // Looked up again by id, since the entry may have moved or left the active list; if it is
      // gone, nothing is added.
      if (auto at = list.position_of(content_.entry_id)) {
        browser.add_to_favorites({list.entries()[*at]});
      }
      break;
    }
    case Command::RemoveServer:
      events_.publish(server_table::Remove{{content_.entry_id}});
      break;
    case Command::Spacer:
      break;
  }
}

// The scroll area is hidden during the empty state, so the panel paints the background itself.
void InfoPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), s_.background);
}

// The panel has no layout, so its children follow its size here.
void InfoPanel::resizeEvent(QResizeEvent*) {
  scroll_->setGeometry(rect());
  if (empty_) empty_->setGeometry(rect());
}

}  // namespace panels::info
