// Enter and Space press a focused control as a click does, wherever it sits: inside the
// server table, whose own Enter opens a row, inside the details tabs, the masters picker and
// the dialogs. Each control is reached with Tab, shows its ring, and each key runs it.
#include <QDesktopServices>
#include <QUrl>
#include <atomic>
#include <fstream>
#include <functional>

#include "app/dialog_factory.h"
#include "app/startup.h"
#include "app/workspace.h"
#include "core/steam/key.h"
#include "fakes/a2s_server.h"
#include "fakes/http_server.h"
#include "fakes/udp_master.h"
#include "keys/actions.h"
#include "keystrokes.h"
#include "panels/masters_picker/masters_picker.h"
#include "panels/server_table/server_table.h"
#include "shots_querier.h"
#include "sources/steam/steam_source.h"
#include "state/browser/browser.h"
#include "state/masters/masters_state.h"
#include "support/env_var.h"
#include "support/servers_json.h"
#include "ui/focus.h"
#include "workspace_fixture.h"

// Named: the folder's tests share one translation unit, and their own helpers bear these names.
namespace activation_keys_test {

using persist::layout::SourceTab;
using sources::steam::KeyStatus;

constexpr const char* kKey = "0123456789ABCDEF0123456789ABCDEF";

using keystrokes::settle;
using keystrokes::shown;
using keystrokes::stroke;

// The shown widget named `id` under `root`: hidden forms elsewhere may bear the same name.
QWidget* shown(QWidget* root, const char* id) {
  if (!root) return nullptr;
  for (QWidget* w : root->findChildren<QWidget*>(id)) {
    if (w->isVisible()) return w;
  }
  return nullptr;
}

// Records the addresses the window asks the system to open.
class UrlSink : public QObject {
  Q_OBJECT
 public:
  std::vector<QUrl> opened;
 public Q_SLOTS:
  void open(const QUrl& url) { opened.push_back(url); }
};

class ActivationKeysTest : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    static const bool fonts = !app::register_fonts(app::embedded_fonts()).has_value();
    ASSERT_TRUE(fonts);
    ASSERT_TRUE(details_.ok()) << details_.bind_error();
    // Steam answers every list request with the status a case sets; the master answers
    // nonsense, so each of its loads fails once its wait runs out.
    steam_.on_any([this](const fakes::HttpRequest&) -> std::optional<fakes::HttpReply> {
      return fakes::HttpReply::json("{}", steam_status_.load());
    });
    master_.on_query([](const fakes::MasterQuery&) {
      return fakes::MasterReply{{fakes::Bytes{0x00, 0x01}}, {}, {}};
    });
    QDesktopServices::setUrlHandler("https", &urls_, "open");
  }
  void TearDown() override {
    QDesktopServices::unsetUrlHandler("https");
    WorkspaceTest::TearDown();
  }

  // A fresh window with the real dialogs, no Steam key and one favourite (the fake details
  // server) unless `no_favourite`.
  app::Workspace& open_window(bool no_favourite) {
    workspace_.reset();
    opened_.clear();
    urls_.opened.clear();
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    if (!no_favourite) {
      std::ofstream(dir_ / "servers.json") << test_support::servers_json({details_.address()});
    }
    EXPECT_TRUE(qlm_core::steam::key::delete_blocking(qlm_core::steam::key::account()).ok());
    // Refresh rounds answer without a socket: only the details tabs ask the server.
    tune_env_ = ShotsQuerier::answer_all;
    auto& ws = make(0, [this](const app::DialogRequest& request, QWidget* layer) {
      opened_.push_back(request);
      return app::app_dialogs()(request, layer);
    });
    ws.resize(app::kDefaultWindowSize);
    settle();
    return ws;
  }

  // What the peers have been asked so far: a press is seen by what it asks afresh.
  void mark() {
    steam_seen_ = steam_.requests().size();
    master_seen_ = master_.queries().size();
    rules_seen_ = rules_asked();
  }

 public:
  // The rules requests the details server has had (challenge requests included).
  std::size_t rules_asked() const {
    const auto all = details_.received();
    return std::count_if(all.begin(), all.end(),
                         [](const auto& d) { return d.size() > 4 && d[4] == 0x56; });
  }
  bool opened(app::DialogId id) const {
    return std::any_of(opened_.begin(), opened_.end(),
                       [id](const app::DialogRequest& r) { return r.id == id; });
  }

  fakes::A2sServer details_{[] {
    fakes::A2sServerConfig config;
    config.rules_reply = fakes::A2sReply::Garbage;
    return config;
  }()};
  fakes::HttpServer steam_;
  std::atomic<int> steam_status_{500};
  fakes::UdpMaster master_;
  UrlSink urls_;
  std::size_t steam_seen_ = 0;
  std::size_t master_seen_ = 0;
  std::size_t rules_seen_ = 0;
  test_support::EnvVar no_keychain_{"QLM_NO_KEYCHAIN", "1"};
  // The memory store is the process's: the key saved here stays apart from other tests'.
  test_support::EnvVar account_{"QLM_KEYCHAIN_ACCOUNT", "test-activation-keys"};
  const std::string steam_base_ = "http://127.0.0.1:" + std::to_string(steam_.port());
  test_support::EnvVar steam_base_var_{"QLM_STEAM_API_BASE", steam_base_.c_str()};
};

using Fixture = ActivationKeysTest;

// One control: the state that shows it, where the Tab walk to it starts, its id, and what
// its click leaves behind.
struct Control {
  const char* name;
  bool no_favourite;
  std::function<void(Fixture&, app::Workspace&)> reach;
  std::function<QWidget*(app::Workspace&)> start;
  const char* id;
  std::function<bool(Fixture&, app::Workspace&)> pressed;
};

QWidget* table(app::Workspace& ws) {
  return ws.server_table()->table();
}

QWidget* in_dialog(app::Workspace& ws, const char* id) {
  QWidget* dialog = ws.dialog_host()->dialog();
  return dialog ? shown(dialog, id) : nullptr;
}

panels::masters_picker::MastersPicker* dialog_picker(app::Workspace& ws) {
  QWidget* dialog = ws.dialog_host()->dialog();
  return dialog ? dialog->findChild<panels::masters_picker::MastersPicker*>() : nullptr;
}

// A source, tab or dialog chosen by its action, as its shortcut would.
void act_on(std::string_view action) {
  ASSERT_TRUE(ui::dispatch(QApplication::focusWidget(), action));
  settle();
}

void wait_for(app::Workspace& ws, const char* id) {
  ASSERT_TRUE(eventually([&] { return shown(&ws, id) != nullptr; })) << id;
  settle();
}

void save_key(app::Workspace& ws) {
  ws.browser()->save_steam_key(kKey);
  ASSERT_TRUE(eventually([&] {
    return !ws.browser()->key_busy() &&
           ws.browser()->steam()->key()->status() == KeyStatus::Present;
  }));
}

// The Internet list with the key form open and a key typed into it.
void key_form(Fixture&, app::Workspace& ws) {
  act_on(keys::SourceInternet::name);
  wait_for(ws, "empty-key-open");
  QTest::mouseClick(shown(&ws, "empty-key-open"), Qt::LeftButton);
  settle();
  QWidget* field = shown(&ws, "input-Steam Web API key");
  ASSERT_NE(field, nullptr);
  QTest::keyClicks(field, kKey);
  settle();
}

// The Internet list after Steam answered `status` for the saved key.
std::function<void(Fixture&, app::Workspace&)> steam_answers(int status, const char* state) {
  return [status, state](Fixture& f, app::Workspace& ws) {
    f.steam_status_ = status;
    save_key(ws);
    act_on(keys::SourceInternet::name);
    wait_for(ws, state);
  };
}

bool steam_asked_again(Fixture& f, app::Workspace&) {
  return f.steam_.requests().size() > f.steam_seen_;
}

bool master_asked_again(Fixture& f, app::Workspace&) {
  return f.master_.queries().size() > f.master_seen_;
}

// The Masters list over a master that answers nonsense.
void failing_master(Fixture& f, app::Workspace& ws) {
  ASSERT_TRUE(ws.browser()->masters().add_custom("Local master", f.master_.address()).ok());
  act_on(keys::SourceMasters::name);
  wait_for(ws, "empty-masters-failed");
}

bool source_is(app::Workspace& ws, SourceTab tab) {
  return ws.browser()->active() == tab;
}

void hide_favourite(Fixture&, app::Workspace& ws) {
  ws.server_table()->select_only(0);
  settle();
  ws.browser()->set_query("zzz");
  ws.browser()->notify();
  wait_for(ws, "empty-no-match");
}

void group_hides_favourite(Fixture&, app::Workspace& ws) {
  ws.server_table()->select_only(0);
  settle();
  ws.browser()->group_filter = model::list::GroupFilter::named("Clan");
  ws.browser()->apply_filter();
  wait_for(ws, "empty-no-match");
}

bool query_cleared(Fixture&, app::Workspace& ws) {
  return ws.browser()->query().empty();
}

bool filters_reset(Fixture&, app::Workspace& ws) {
  return !shown(&ws, "empty-no-match");
}

const Control kControls[] = {
    // The server table's empty view, case by case.
    {"History without history: Go to Favorites", false,
     [](Fixture&, app::Workspace& ws) {
       act_on(keys::SourceHistory::name);
       wait_for(ws, "empty-go-favorites");
     },
     table, "empty-go-favorites",
     [](Fixture&, app::Workspace& ws) { return source_is(ws, SourceTab::Favorites); }},
    {"Internet without a key: Paste key", false,
     [](Fixture&, app::Workspace& ws) {
       act_on(keys::SourceInternet::name);
       wait_for(ws, "empty-key-open");
     },
     table, "empty-key-open",
     [](Fixture&, app::Workspace& ws) { return shown(&ws, "empty-key-save") != nullptr; }},
    {"Internet without a key: Get a key", false,
     [](Fixture&, app::Workspace& ws) {
       act_on(keys::SourceInternet::name);
       wait_for(ws, "empty-key-get");
     },
     table, "empty-key-get", [](Fixture& f, app::Workspace&) { return !f.urls_.opened.empty(); }},
    {"the key form: Save key", false, key_form, table, "empty-key-save",
     [](Fixture&, app::Workspace& ws) {
       return ws.browser()->steam()->key()->status() == KeyStatus::Present;
     }},
    {"the key form: Cancel", false, key_form, table, "empty-key-cancel",
     [](Fixture&, app::Workspace& ws) { return shown(&ws, "empty-key-open") != nullptr; }},
    {"Internet, the list failed: Try again", false, steam_answers(500, "empty-failed"), table,
     "empty-retry", steam_asked_again},
    {"Internet, rate limited: Try again", false, steam_answers(429, "empty-steam-429"), table,
     "empty-retry", steam_asked_again},
    {"Internet, the key rejected: Change key", false, steam_answers(403, "empty-steam-rejected"),
     table, "empty-key-open",
     [](Fixture&, app::Workspace& ws) { return shown(&ws, "empty-key-save") != nullptr; }},
    {"Masters, a master failed: Retry", false, failing_master, table, "empty-retry",
     master_asked_again},
    {"Masters, a master failed: Manage masters", false, failing_master, table,
     "empty-manage-masters",
     [](Fixture& f, app::Workspace&) { return f.opened(app::DialogId::Masters); }},
    {"Masters, no servers: Refresh", false,
     [](Fixture& f, app::Workspace& ws) {
       f.master_.serve({});
       ASSERT_TRUE(ws.browser()->masters().add_custom("Local master", f.master_.address()).ok());
       act_on(keys::SourceMasters::name);
       wait_for(ws, "empty-no-servers");
     },
     table, "empty-retry", master_asked_again},
    {"a filter hides every row: Clear filter", false, hide_favourite, table, "empty-clear-filter",
     query_cleared},
    {"filters hide every row: Reset filters", false, group_hides_favourite, table,
     "empty-reset-filters", filters_reset},
    {"Favorites empty: Add server", true,
     [](Fixture&, app::Workspace& ws) { wait_for(ws, "empty-add-server"); }, table,
     "empty-add-server",
     [](Fixture& f, app::Workspace&) { return f.opened(app::DialogId::AddServer); }},
    {"Favorites empty: Browse Internet", true,
     [](Fixture&, app::Workspace& ws) { wait_for(ws, "empty-browse-internet"); }, table,
     "empty-browse-internet",
     [](Fixture&, app::Workspace& ws) { return source_is(ws, SourceTab::Internet); }},
    // The details tabs' empty views.
    {"Rules, the server shares none: Retry", false,
     [](Fixture&, app::Workspace& ws) {
       ws.server_table()->select_only(0);
       act_on(keys::TabRules::name);
       wait_for(ws, "rules-retry");
     },
     table, "rules-retry",
     [](Fixture& f, app::Workspace&) { return f.rules_asked() > f.rules_seen_; }},
    {"Players, the server hidden by the filter: Clear filter", false,
     [](Fixture& f, app::Workspace& ws) {
       act_on(keys::TabPlayers::name);
       hide_favourite(f, ws);
       wait_for(ws, "players-empty-clear");
     },
     table, "players-empty-clear", query_cleared},
    // The masters picker, in the Masters tab and in its dialog.
    {"the Masters tab: Add a custom master", false,
     [](Fixture&, app::Workspace& ws) {
       act_on(keys::SourceMasters::name);
       wait_for(ws, "master-intro-add");
     },
     [](app::Workspace& ws) { return shown(&ws, "input-Search master servers"); },
     "master-intro-add",
     [](Fixture&, app::Workspace& ws) {
       return ws.findChild<panels::masters_picker::MastersPicker*>()->adding();
     }},
    {"the Masters dialog: Add a custom master", false,
     [](Fixture&, app::Workspace& ws) {
       act_on(keys::OpenMasters::name);
       ASSERT_TRUE(eventually([&] { return in_dialog(ws, "master-add-custom") != nullptr; }));
     },
     [](app::Workspace& ws) { return in_dialog(ws, "input-Search master servers"); },
     "master-add-custom",
     [](Fixture&, app::Workspace& ws) {
       auto* picker = dialog_picker(ws);
       return picker && picker->adding();
     }},
};

TEST_F(ActivationKeysTest, EnterAndSpacePressEveryControlReachedByTab) {
  for (const Control& control : kControls) {
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
      SCOPED_TRACE(std::string(control.name) + (key == Qt::Key_Return ? ", Enter" : ", Space"));
      auto& ws = open_window(control.no_favourite);
      ASSERT_NO_FATAL_FAILURE(control.reach(*this, ws));
      QWidget* start = control.start(ws);
      ASSERT_NE(shown(start), nullptr);
      start->setFocus(Qt::TabFocusReason);
      settle();
      for (int i = 0; i < 60 && QApplication::focusWidget() &&
                      QApplication::focusWidget()->objectName() != control.id;
           ++i) {
        stroke(Qt::Key_Tab);
      }
      QWidget* focused = QApplication::focusWidget();
      ASSERT_TRUE(focused && focused->objectName() == control.id)
          << (focused ? focused->objectName().toStdString() : std::string("nothing"));
      EXPECT_TRUE(ui::focus_visible(focused));
      mark();
      ASSERT_FALSE(control.pressed(*this, ws));
      stroke(key);
      EXPECT_TRUE(eventually([&] { return control.pressed(*this, ws); }));
    }
  }
}

}  // namespace activation_keys_test

#include "activation_keys_test.moc"
