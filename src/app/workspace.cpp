#include "app/workspace.h"

#include <QApplication>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/country_flags.h"
#include "app/lists.h"
#include "app/status_bar.h"
#include "icons/icons.h"
#include "keys/actions.h"
#include "kit/style/palette.h"
#include "panels/placeholder/placeholder_panel.h"
#include "panels/server_table/server_table.h"
#include "perf/probe.h"
#include "services/services.h"
#include "state/settings/foreground.h"
#include "state/settings/settings.h"
#include "ui/action.h"
#include "ui/global.h"
#include "ui/key_context.h"

namespace app {

namespace palette = kit::style::palette;
using persist::layout::BottomTab;
using persist::layout::SourceTab;

namespace {

constexpr float kDefaultTop = 0.64f;
constexpr float kDefaultLeft = 0.72f;
const QColor kPanelBackground(0x17, 0x17, 0x17);

float first_share(const QSplitter* splitter) {
  const auto sizes = splitter->sizes();
  if (sizes.size() < 2) return 0.5f;
  const int total = sizes[0] + sizes[1];
  if (total <= 0) return 0.5f;
  return static_cast<float>(sizes[0]) / static_cast<float>(total);
}

}  // namespace

Workspace::Workspace(std::shared_ptr<services::Services> hub, std::filesystem::path config_dir, std::uint32_t demo_rows,
                     std::shared_ptr<perf::Probe> probe, WorkspaceOptions options,
                     QWidget* parent)
    : QWidget(parent),
      config_dir_(std::move(config_dir)),
      probe_(std::move(probe)),
      options_(std::move(options)),
      saver_(config_dir_, options_.layout_delay) {
  setObjectName("workspace");
  ui::set_key_context(this, "Workspace");
  setFocusPolicy(Qt::StrongFocus);
  setAutoFillBackground(false);
  QPalette colors = palette();
  colors.setColor(QPalette::Window, palette::kWindow);
  colors.setColor(QPalette::WindowText, palette::kText);
  setPalette(colors);
  setFont(QFont(palette::kSans));

  icons_ = std::make_shared<icons::Icons>(icons::Icons::load());
  layout_ = persist::layout::load(config_dir_);
  flags_ = std::make_shared<CountryFlags>(icons_);
  lists_ = new Lists(std::move(hub), config_dir_, demo_rows, flags_, this);
  lists_->set_active(layout_.source);

  title_bar_ = new panels::PlaceholderPanel("title-bar", "Tarvik", palette::kWindow, this);
  title_bar_->setFixedHeight(44);

  panels::server_table::ListAccess access;
  access.owner = lists_;
  access.active_list = [lists = lists_] { return &lists->active_list(); };
  access.favorites = [lists = lists_] { return lists->active_is_favorites(); };
  access.masters = [lists = lists_] { return lists->active_source() == SourceTab::Masters; };
  access.set_sort = [lists = lists_](bool descending, model::list::SortKey key) {
    lists->set_sort(descending, key);
  };
  table_ = new panels::server_table::ServerTable(std::move(access));
  table_->setMinimumSize(420, 0);
  masters_picker_ = new panels::PlaceholderPanel("masters-picker", "Master servers",
                                                 palette::kWindow);
  info_ = new panels::PlaceholderPanel("info-panel", "Server info", kPanelBackground);
  info_->setMinimumSize(220, 0);
  bottom_ = new panels::PlaceholderPanel("bottom-tabs", "Players · Rules · RCON · Chat · Log",
                                         kPanelBackground);
  bottom_->setMinimumSize(0, 90);

  split_top_ = new QSplitter(Qt::Horizontal);
  split_top_->setObjectName("split-top");
  split_top_->setChildrenCollapsible(false);
  split_top_->setHandleWidth(1);
  auto* left = new QStackedWidget;
  left->setObjectName("left-pane");
  left->addWidget(table_);
  left->addWidget(masters_picker_);
  left->setCurrentWidget(table_);
  left->setMinimumSize(420, 160);
  split_top_->addWidget(left);
  split_top_->addWidget(info_);
  split_main_ = new QSplitter(Qt::Vertical);
  split_main_->setObjectName("split-main");
  split_main_->setChildrenCollapsible(false);
  split_main_->setHandleWidth(1);
  split_main_->addWidget(split_top_);
  split_main_->addWidget(bottom_);
  for (QSplitter* s : {split_top_, split_main_}) {
    s->setStyleSheet("QSplitter::handle { background: rgba(255,255,255,0.1); }");
  }
  connect(split_top_, &QSplitter::splitterMoved, this, [this] {
    if (!applying_ratios_) set_left_ratio(first_share(split_top_));
  });
  connect(split_main_, &QSplitter::splitterMoved, this, [this] {
    if (!applying_ratios_) set_top_ratio(first_share(split_main_));
  });

  status_ = new StatusBar;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(title_bar_);
  column->addWidget(split_main_, 1);
  column->addWidget(status_);

  table_->events().subscribe(this, [this](const panels::server_table::TableEvent& e) {
    on_table_event(e);
  });
  ui::observe(lists_, this, [this] { lists_changed(); });
  connect(qApp, &QApplication::focusChanged, this, &Workspace::on_focus_changed);

  dialogs_ = new DialogHost(this, [this] { focus_list(); });
  register_actions();
  update_status();
  focus_list();

  status_timer_.setInterval(options_.status_period);
  connect(&status_timer_, &QTimer::timeout, this, &Workspace::refresh_status_tick);
  status_timer_.start();
  start_perf();
}

Workspace::~Workspace() = default;

void Workspace::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette::kWindow);
}

void Workspace::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  apply_ratios();
}

void Workspace::apply_ratios() {
  applying_ratios_ = true;
  auto apply = [](QSplitter* splitter, float ratio, bool vertical) {
    const int total = (vertical ? splitter->height() : splitter->width()) - splitter->handleWidth();
    if (total <= 0) return;
    const int first = static_cast<int>(static_cast<float>(total) * ratio + 0.5f);
    splitter->setSizes({first, total - first});
  };
  apply(split_main_, layout_.top, true);
  apply(split_top_, layout_.left, false);
  applying_ratios_ = false;
}

bool Workspace::event(QEvent* event) {
  if (event->type() == QEvent::UpdateRequest && isWindow()) {
    // One frame: the window repaints its whole tree inside this event.
    if (probe_) probe_->frame_start();
    if (spin_frames_) {
      ++*spin_frames_;
      QPalette p = spin_marker_->palette();
      p.setColor(QPalette::Window,
                 QColor::fromRgb(0xFF000000u | static_cast<QRgb>((*spin_frames_ * 0x3779B1u) & 0xFFFFFFu)));
      spin_marker_->setPalette(p);
      spin_marker_->setAutoFillBackground(true);
      spin_marker_->raise();
    }
    const bool handled = QWidget::event(event);
    if (probe_) {
      probe_->frame_painted();
      std::weak_ptr<perf::Probe> probe = probe_;
      QTimer::singleShot(0, [probe] {
        if (auto p = probe.lock()) p->frame_end();
      });
    }
    if (spin_frames_) QTimer::singleShot(0, this, [this] { update(); });
    return handled;
  }
  if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) {
    if (ui::Global<state::settings::Foreground>::has()) {
      state::settings::set_foreground(isActiveWindow());
    }
    dialogs_->keep_focus_in_dialog();
    if (focus_log_) log_focus_later(isActiveWindow() ? "active=true" : "active=false");
  }
  return QWidget::event(event);
}

void Workspace::on_focus_changed(QWidget* old, QWidget* now) {
  if (window() != this && !isAncestorOf(old) && !isAncestorOf(now)) return;
  if (dialogs_->is_open() && dialogs_->contains_widget(old) && now &&
      !dialogs_->contains_widget(now)) {
    dialogs_->keep_focus_in_dialog(old);
  } else if (!now && isActiveWindow()) {
    if (dialogs_->is_open()) dialogs_->keep_focus_in_dialog();
    else focus_list();
  }
}

void Workspace::focus_list() {
  auto* left = static_cast<QStackedWidget*>(table_->parentWidget());
  if (left && left->currentWidget() == masters_picker_) {
    masters_picker_->setFocus(Qt::OtherFocusReason);
    return;
  }
  table_->focus_handle().focus(Qt::OtherFocusReason);
}

void Workspace::schedule_layout_save() { saver_.schedule(layout_); }

void Workspace::set_top_ratio(float ratio) {
  layout_.top = clamp_ratio(ratio);
  schedule_layout_save();
  update();
}

void Workspace::set_left_ratio(float ratio) {
  layout_.left = clamp_ratio(ratio);
  schedule_layout_save();
  update();
}

void Workspace::set_bottom_tab(std::uint8_t tab) {
  // The bottom panel reports its tab changes; until it exists the tab is stored directly.
  layout_.bottom_tab = static_cast<BottomTab>(tab);
  schedule_layout_save();
}

void Workspace::set_source(std::uint8_t source) {
  lists_->set_active(static_cast<SourceTab>(source));
  if (!dialogs_->is_open()) focus_list();
}

void Workspace::lists_changed() {
  if (lists_->active_source() != layout_.source) {
    layout_.source = lists_->active_source();
    schedule_layout_save();
  }
  update_status();
}

std::vector<std::string> Workspace::refresh_status() const {
  RefreshInputs in;
  in.round_running = lists_->round_running();
  in.last_refresh = lists_->last_refresh();
  in.remote = !lists_->active_is_favorites();
  if (ui::Global<state::settings::SettingsGlobal>::has()) {
    in.auto_refresh = ui::Global<state::settings::SettingsGlobal>::get().settings().autoRefresh;
  }
  in.now = std::chrono::system_clock::now();
  return app::refresh_status(in);
}

StatusInputs Workspace::status_inputs() const {
  StatusInputs in;
  fill_counts(in, lists_->active_list());
  if (lists_->active_is_favorites()) in.list_status = lists_->status_text();
  in.notice = lists_->notice();
  in.refresh = refresh_status();
  return in;
}

void Workspace::update_status() {
  ++status_updates_;
  status_->set_inputs(status_inputs());
}

void Workspace::refresh_status_tick() {
  auto texts = refresh_status();
  if (last_refresh_status_ == texts) return;
  last_refresh_status_ = std::move(texts);
  update_status();
}

void Workspace::on_table_event(const panels::server_table::TableEvent& event) {
  using namespace panels::server_table;
  if (auto* remove = std::get_if<Remove>(&event)) {
    open_dialog({DialogId::ConfirmRemove, remove->ids, 0});
  } else if (auto* edit = std::get_if<Edit>(&event)) {
    open_dialog({DialogId::EditServer, {edit->id}, 0});
  } else if (std::holds_alternative<Activate>(event)) {
    set_bottom_tab(0);
  } else if (auto* resized = std::get_if<ColumnsResized>(&event)) {
    if (resized->widths.empty()) layout_.columns.erase("servers");
    else layout_.columns["servers"] = resized->widths;
    schedule_layout_save();
  }
}

void Workspace::open_dialog(const DialogRequest& request) {
  if (!options_.dialogs) return;
  dialogs_->show_dialog(
      [&](QWidget* layer) { return options_.dialogs(request, layer); },
      request.id == DialogId::About);
}

void Workspace::open_about() {
  if (dialogs_->is_open()) return;
  open_dialog({DialogId::About, {}, 0});
}

std::vector<std::string> Workspace::restart_closes() const {
  std::vector<std::string> texts;
  if (dialogs_->is_open() && !dialogs_->is_about()) texts.emplace_back("the open dialog");
  return texts;
}

}  // namespace app
