#include "panels/bottom/bottom_panel.h"

#include <QApplication>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <vector>

#include "keys/label.h"
#include "kit/accessible.h"
#include "kit/scrollbar/area.h"
#include "kit/style/scrollbar.h"
#include "kit/tabs/tabs.h"
#include "panels/bottom/server_placeholder.h"
#include "state/browser/browser.h"

namespace panels::bottom {

std::optional<Tab> tab_at(std::size_t position) {
  if (position >= kTabCount) return std::nullopt;
  return kTabs[position].tab;
}

namespace {

std::size_t position(Tab tab) {
  return static_cast<std::size_t>(tab);
}

// The container of the Players and Rules views: a tab panel named after its tab.
class TabPanel : public QWidget, public kit::AccessibleSource {
 public:
  explicit TabPanel(const QString& name) : name_(name) { kit::install_accessibility(); }
  kit::A11y accessibility() const override {
    kit::A11y a;
    a.role = QAccessible::Pane;
    a.name = name_;
    return a;
  }

 private:
  QString name_;
};

QWidget* tab_panel(const QString& id, const QString& name, QWidget* view) {
  auto* panel = new TabPanel(name);
  panel->setObjectName(id);
  panel->setAccessibleName(name);
  auto* fill = new QVBoxLayout(panel);
  fill->setContentsMargins(0, 0, 0, 0);
  fill->addWidget(view);
  return panel;
}

}  // namespace

BottomPanel::BottomPanel(Tab initial, state::browser::Browser* browser, Hooks hooks,
                         QWidget* parent, const BottomStyle& style)
    : QWidget(parent), s_(style), browser_(browser), hooks_(std::move(hooks)), tab_(initial) {
  setObjectName("bottom-panel");
  // Details polling and status refresh start as the initial tab wants them.
  apply_details(initial);
  if (hooks_.feed_visible) hooks_.feed_visible(initial == Tab::Players);

  strip_ = new kit::tabs::Tabs("bottom-tabs", "Server panels", this);
  std::vector<kit::tabs::TabItem> items;
  for (const auto& info : kTabs) {
    items.push_back({QString::fromUtf8(info.label.data(), info.label.size()),
                     QString::fromStdString(keys::label(info.keystroke))});
  }
  strip_->set_items(std::move(items)).track_focus();
  strip_->set_selected(position(initial));
  QPointer<BottomPanel> self(this);
  strip_->on_select([self](std::size_t i) {
    if (!self) return;
    if (auto tab = tab_at(i)) self->set_tab(*tab);
  });

  scroll_ = new QScrollArea(this);
  scroll_->setObjectName("bottom-scroll");
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidgetResizable(false);
  scroll_->setAutoFillBackground(false);
  scroll_->viewport()->setAutoFillBackground(false);
  body_ = new QStackedWidget;
  body_->setObjectName("bottom-body");
  scroll_->setWidget(body_);
  kit::scrollbar::overlay_scrollbar(scroll_, QStringLiteral("bottom-scrollbar"));
  // A view asks for more room (a strip opened, a row shown): the body follows.
  body_->installEventFilter(this);
  // Whatever gets the keyboard focus in a view that scrolls is brought into sight.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { reveal(now); });
  struct Stand {
    const char* id;
    const char* empty_id;
    const char* what;
    const char* caption;
  };
  static constexpr std::array<Stand, kTabCount> kStands = {{
      {"players-panel", "players-empty", "who is playing", "Players"},
      {"rules-panel", "rules-empty", "its rules (cvars)", "Rules"},
      {"panel-console", "rcon-empty", "its RCON console", "RCON"},
      {"panel-chat", "chat-empty", "its chat", "Chat"},
      {"panel-log", "log-empty", "its live log", "Log"},
  }};
  for (std::size_t i = 0; i < kTabCount; ++i) {
    const Stand& stand = kStands[i];
    auto* view =
        new ServerPlaceholder(stand.id, stand.empty_id, stand.what, stand.caption, browser_.data());
    views_[i] = view;
    if (kTabs[i].tab == Tab::Players || kTabs[i].tab == Tab::Rules) {
      pages_[i] = tab_panel(QString("panel-%1").arg(stand.caption), stand.caption, view);
    } else {
      pages_[i] = view;
    }
    body_->addWidget(pages_[i]);
  }
  body_->setCurrentWidget(pages_[position(initial)]);
  fit_body();
  if (browser_) ui::observe(browser_.data(), this, [this] { update(); });
}

BottomPanel::~BottomPanel() {
  // Children go after this body, and focus moves while they go: no call may reach a panel
  // that is half gone.
  disconnect(qApp, nullptr, this, nullptr);
}

QWidget* BottomPanel::view(Tab tab) const {
  return views_[position(tab)];
}

void BottomPanel::set_view(Tab tab, QWidget* view) {
  const std::size_t i = position(tab);
  QWidget* old = views_[i];
  views_[i] = view;
  if (pages_[i] != old) {
    // Players and Rules keep their tab panel container.
    auto* fill = static_cast<QVBoxLayout*>(pages_[i]->layout());
    // The layout hands back the old widget's item; it is ours to delete.
    delete fill->replaceWidget(old, view);
  } else {
    body_->insertWidget(static_cast<int>(i), view);
    body_->removeWidget(old);
    pages_[i] = view;
  }
  body_->setCurrentWidget(pages_[position(tab_)]);
  delete old;
  fit_body();
}

void BottomPanel::apply_details(Tab tab) {
  const bool visible = tab == Tab::Players || tab == Tab::Rules;
  if (visible == details_visible_) return;
  details_visible_ = visible;
  if (hooks_.details_visible) hooks_.details_visible(visible);
}

void BottomPanel::set_tab(Tab tab) {
  if (tab == tab_) return;
  tab_ = tab;
  apply_details(tab);
  if (hooks_.feed_visible) hooks_.feed_visible(tab == Tab::Players);
  strip_->set_selected(position(tab));
  body_->setCurrentWidget(pages_[position(tab)]);
  scroll_->verticalScrollBar()->setValue(0);
  fit_body();
  events_.publish(TabChanged{tab});
  update();
}

void BottomPanel::focus_console() {
  set_tab(Tab::Console);
  if (hooks_.focus_console_input) {
    hooks_.focus_console_input();
  } else if (QWidget* v = view(Tab::Console)) {
    v->setFocus(Qt::OtherFocusReason);
  }
}

void BottomPanel::show_chat() {
  set_tab(Tab::Chat);
  if (!hooks_.chat_connected || !hooks_.chat_connected()) return;
  if (hooks_.focus_chat_input) {
    hooks_.focus_chat_input();
  } else if (QWidget* v = view(Tab::Chat)) {
    v->setFocus(Qt::OtherFocusReason);
  }
}

void BottomPanel::resizeEvent(QResizeEvent*) {
  const int bar = qRound(s_.bar_height);
  const int border = qRound(s_.bar_border);
  strip_->setGeometry(0, 0, width(), bar - border);
  scroll_->setGeometry(0, bar, width(), std::max(0, height() - bar));
  fit_body();
}

bool BottomPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == body_ && event->type() == QEvent::LayoutRequest) fit_body();
  return false;
}

void BottomPanel::reveal(QWidget* w) {
  if (!w || !body_->isAncestorOf(w)) return;
  // A view just switched to may not be laid out yet: place what lies between the body and
  // the focused widget first, outermost first.
  std::vector<QWidget*> chain;
  for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
    chain.push_back(p);
    if (p == body_) break;
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (QLayout* l = (*it)->layout()) l->activate();
  }
  // The whole widget, not only its caret as the area's own ensureWidgetVisible would.
  const QRect r(w->mapTo(body_, QPoint(0, 0)), w->size());
  QScrollBar* bar = scroll_->verticalScrollBar();
  const int shown = scroll_->viewport()->height();
  if (r.top() < bar->value()) {
    bar->setValue(r.top());
  } else if (r.bottom() + 1 > bar->value() + shown) {
    bar->setValue(std::min(r.top(), r.bottom() + 1 - shown));
  }
}

void BottomPanel::fit_body() {
  QWidget* page = pages_[position(tab_)];
  if (!page) return;
  // No frame and no platform scrollbars: the view is the whole area.
  const QSize view = scroll_->contentsRect().size();
  const int needed = std::max(page->minimumSizeHint().height(), page->minimumHeight());
  // While the body scrolls, its overlay scrollbar gets a track of its own: the views end
  // before it, so it never lies over a list's or a table's own scrollbar.
  const int track = needed > view.height() ? qRound(kit::style::kScrollbar.track_width) : 0;
  const QSize size(std::max(0, view.width() - track), std::max(view.height(), needed));
  if (body_->size() == size) return;
  body_->resize(size);
  // The focus may have come before the body grew to hold it.
  reveal(QApplication::focusWidget());
}

void BottomPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), s_.background);
  const qreal bar = s_.bar_height;
  p.fillRect(QRectF(0, 0, width(), bar), s_.bar);
  p.fillRect(QRectF(0, bar - s_.bar_border, width(), s_.bar_border), s_.bar_border_color);
}

}  // namespace panels::bottom
