#include "panels/info/info_panel.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPainter>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include "kit/button/button.h"
#include "kit/empty_state/empty_state.h"
#include "kit/label/label.h"
#include "model/server/address.h"
#include "panels/info/widgets.h"
#include "panels/list_empty/no_server.h"
#include "panels/server_table/server_table.h"
#include "state/browser/browser.h"
#include "ui/qtext.h"

namespace panels::info {

namespace {}  // namespace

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
  QPalette colours = scroll_->palette();
  colours.setColor(QPalette::Window, s_.background);
  colours.setColor(QPalette::Base, s_.background);
  scroll_->setPalette(colours);
  scroll_->viewport()->setAutoFillBackground(true);
  if (browser_) ui::observe(browser_.data(), this, [this] { render(); });
  render();
}

kit::A11y InfoPanel::accessibility() const {
  kit::A11y a;
  a.role = QAccessible::Pane;
  a.name = "Server info";
  return a;
}

void InfoPanel::render() {
  if (!browser_) return;
  InfoContent next = info_content(*browser_);
  if (built_ && next == content_) return;
  content_ = std::move(next);
  built_ = true;
  rebuild();
}

void InfoPanel::rebuild() {
  if (empty_) {
    empty_->hide();
    empty_->deleteLater();
  }
  if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
  body_ = nullptr;
  if (content_.kind == InfoContent::Kind::Empty) {
    auto* state = list_empty::no_server("info-empty", "its ping, players and map", *browser_, this);
    if (state && !content_.empty_hint.empty()) state->text(ui::qtext(content_.empty_hint));
    empty_ = state;
    scroll_->hide();
    if (empty_) {
      empty_->setGeometry(rect());
      empty_->show();
    }
    return;
  }
  scroll_->show();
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
      column->addWidget(new InfoRow(*line, body, s_));
    } else {
      column->addWidget(new StripView(std::get<Strip>(block), body, s_));
    }
  }
  auto* buttons = new WrapRow(body, s_);
  QPointer<InfoPanel> self(this);
  for (const auto& spec : content_.buttons) {
    if (spec.command == Command::Spacer) {
      buttons->add(nullptr);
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
  }
  column->addWidget(buttons);
  if (!content_.footnote.empty()) {
    auto* hint = new kit::label::Label("info-hint", s_.hint_font, s_.hint, body);
    hint->set_text(ui::qtext(content_.footnote));
    hint->set_word_wrap(true);
    hint->setContentsMargins(qRound(s_.button_margin), 0, qRound(s_.button_margin), 0);
    column->addWidget(hint);
  }
  column->addStretch(1);
  body_ = body;
  scroll_->setWidget(body);
}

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
      if (!parsed) break;
      QDesktopServices::openUrl(QUrl(ui::qtext("steam://connect/" + *parsed)));
      browser.record_connect(content_.address);
      break;
    }
    case Command::AddFavorite: {
      const auto& list = browser.active_list().list();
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

void InfoPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), s_.background);
}

void InfoPanel::resizeEvent(QResizeEvent*) {
  scroll_->setGeometry(rect());
  if (empty_) empty_->setGeometry(rect());
}

}  // namespace panels::info
