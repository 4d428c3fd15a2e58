#include <fmt/format.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QHelpEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <map>

#include "app/dialog_host.h"
#include "app/startup.h"
#include "core/runtime/runtime.h"
#include "dialogs/masters/masters_dialog.h"
#include "fakes/http_server.h"
#include "fakes/temp_folder.h"
#include "kit/button/button.h"
#include "kit/checkbox/checkbox.h"
#include "kit/scrollbar/scrollbar.h"
#include "kit/text_input/text_input.h"
#include "kit/tooltip/hover.h"
#include "kit/tooltip/tooltip.h"
#include "panels/masters_picker/masters_picker.h"
#include "panels/masters_picker/text_line.h"
#include "services/services.h"
#include "state/browser/browser.h"
#include "state/masters/masters_state.h"
#include "state/settings/foreground.h"
#include "state/settings/settings.h"
#include "support/env_var.h"
#include "support/kit_fixture.h"
#include "ui/entity.h"

namespace {

using panels::masters_picker::MastersPicker;
using panels::masters_picker::TextLine;
using state::browser::SourceTab;

std::string directory_answer(const std::string& list_url) {
  return R"({"version": 1, "masters": [
    {"id": "vantro", "name": "Vantro", "operator": "vantro.test", "http": ")" +
         list_url +
         R"(", "regions": ["europe"], "games": [10],
     "description": "Every vantro game server.",
     "status": {"ok": true, "servers": 3, "latency_ms": 40}},
    {"id": "acme-a", "name": "Acme A", "operator": "Acme", "udp": "a.acme.test",
     "regions": ["world"], "status": {"ok": false, "error": "timeout"}},
    {"id": "acme-b", "name": "Acme B", "operator": "ACME", "udp": "b.acme.test",
     "regions": ["us-east", "us-west"]}]})";
}

class PickerTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    server.on("/v1/masters", directory_reply());
    server.on("/list", fakes::HttpReply::json(R"([{"address": "127.0.0.1:27015", "name": "One"},
      {"address": "127.0.0.2", "group": "G"}, {"address": "bad host"}])"));
    dir.write(
        "servers.json",
        R"({"version": 2, "servers": [{"address": "127.0.0.1:27015", "engine": "goldsrc"}]})");
    persist::settings::Settings settings;
    settings.batchMs = 5;
    settings.autoRefresh = false;
    state::settings::init(dir.path());
    ASSERT_TRUE(state::settings::save(settings).ok());
    services::ServicesGlobal::set(
        services::Services::with_runtime(std::make_unique<qlm_core::runtime::Runtime>(1, 2)));
    state::servers::Env env;
    env.runtime = &services::ServicesGlobal::get().runtime();
    env.log_rounds = false;
    browser = std::make_unique<state::browser::Browser>(env, nullptr, dir.path(), 0,
                                                        SourceTab::Favorites);
    auto& masters = browser->masters();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !masters.fetching(); }, 10000));
    ASSERT_EQ(masters.directory().masters.size(), directory_masters);
  }
  virtual fakes::HttpReply directory_reply() {
    return fakes::HttpReply::json(directory_answer(server.url("/list")));
  }
  void TearDown() override {
    browser.reset();
    services::ServicesGlobal::reset();
    ui::Global<state::settings::SettingsGlobal>::reset();
    ui::Global<state::settings::Foreground>::reset();
  }
  template <typename T = QWidget>
  static T* find(QWidget* root, const QString& name) {
    auto* w = root->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
  }
  // Text changes reach the picker after the edit returns, and it renders on the next pass.
  static void settle() {
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
  }
  static void save(QWidget* widget, const QString& name) {
    const QString path = QCoreApplication::applicationDirPath() + "/screenshots";
    QDir().mkpath(path);
    EXPECT_TRUE(widget->grab().toImage().save(path + "/" + name + ".png"));
  }
  // The Masters dialog as the app opens it, in a window of this size.
  dialogs::masters::MastersDialog* open_dialog(int width, int height) {
    window.resize(width, height);
    layer->setGeometry(window.rect());
    auto* dialog = static_cast<dialogs::masters::MastersDialog*>(
        dialogs::masters::open_masters(layer, browser.get()));
    settle();
    return dialog;
  }
  static QString text_of(QWidget* root, const QString& name) {
    auto* line = root->findChild<TextLine*>(name);
    return line ? line->text() : QString();
  }

  fakes::HttpServer server;
  test_support::EnvVar api{"QLM_MASTERS_API", server.url("/v1/masters").c_str()};
  fakes::TempFolder dir;
  std::unique_ptr<state::browser::Browser> browser;
  std::size_t directory_masters = 3;
};

// A fresh configuration whose directory service does not answer.
class BuiltInPickerTest : public PickerTest {
 protected:
  BuiltInPickerTest() { directory_masters = 2; }
  fakes::HttpReply directory_reply() override { return fakes::HttpReply::json("{}", 503); }
};

TEST_F(BuiltInPickerTest, AFreshConfigurationShowsTheTwoBuiltInMasters) {
  auto* picker = new MastersPicker(false, browser.get(), &window);
  picker->setGeometry(window.rect());
  picker->show();
  settle();
  EXPECT_EQ(text_of(picker, "masters-summary"), "2 masters · 0 enabled");
  EXPECT_EQ(text_of(picker, "masters-directory-line"),
            "Directory unavailable · showing the list built into the app");
  EXPECT_EQ(text_of(picker, "master-name-0"), "vantro");
  EXPECT_NE(picker->findChild<QWidget*>("master-row-1"), nullptr);
  auto* enable = find<kit::button::Button>(picker, "master-enable-vantro");
  ASSERT_TRUE(enable);
  EXPECT_EQ(enable->caption(), "Enable vantro");
  save(picker, "masters_picker_built_in");
}

TEST_F(PickerTest, MainWindowPickerFiltersGroupsAndTurnsMastersOn) {
  auto* picker = new MastersPicker(false, browser.get(), &window);
  picker->setGeometry(window.rect());
  picker->show();
  settle();
  // Acme A and Acme B group under the operator as the first writes it.
  EXPECT_EQ(text_of(picker, "masters-summary"), "3 masters · 0 enabled");
  auto* group = find(picker, "master-operator-1");
  ASSERT_TRUE(group);
  EXPECT_EQ(group->accessibleName(), "Acme, 2 master servers");
  EXPECT_EQ(text_of(picker, "master-live-1"), "Offline: timeout");
  EXPECT_EQ(text_of(picker, "master-live-0"), "Online · 3 servers · 40 ms");
  EXPECT_EQ(text_of(picker, "masters-directory-line"), "Directory updated just now");
  save(picker, "masters_picker_main");

  // The introduction turns the maker's master on.
  auto* enable = find<kit::button::Button>(picker, "master-enable-vantro");
  ASSERT_TRUE(enable);
  QTest::mouseClick(enable, Qt::LeftButton);
  settle();
  EXPECT_TRUE(browser->masters().file().enabled_masters.contains("vantro"));
  EXPECT_NE(dir.read("masters.json").find("\"vantro\""), std::string::npos);
  EXPECT_EQ(picker->findChild<QWidget*>("master-enable-vantro"), nullptr);
  EXPECT_EQ(text_of(picker, "masters-summary"), "3 masters · 1 enabled");

  // Typing a search in capitals filters by the lower-cased text; Enter changes nothing.
  picker->search()->focus_handle().focus();
  QTest::keyClicks(QApplication::focusWidget(), "EUROPE");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  settle();
  EXPECT_EQ(picker->query(), "europe");
  EXPECT_EQ(text_of(picker, "masters-summary"), "1 of 3 match");
  QTest::keyClicks(QApplication::focusWidget(), "zzz");
  settle();
  ASSERT_NE(picker->findChild<QWidget*>("masters-no-match"), nullptr);
  QTest::mouseClick(find(picker, "masters-clear-search"), Qt::LeftButton);
  settle();
  EXPECT_EQ(picker->query(), "");

  // The custom form: a bad address is refused in red, a good one added and enabled.
  QTest::mouseClick(find(picker, "master-intro-add"), Qt::LeftButton);
  settle();
  EXPECT_TRUE(picker->adding());
  QTest::keyClicks(QApplication::focusWidget(), "bad host");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  settle();
  EXPECT_EQ(picker->custom_error(), "Address must not contain spaces");
  EXPECT_EQ(text_of(picker, "masters-custom-hint"), "Address must not contain spaces");
  save(picker, "masters_picker_form_error");
  picker->custom_address()->clear();
  QTest::keyClicks(QApplication::focusWidget(), "mine.example:27011");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  settle();
  EXPECT_FALSE(picker->adding());
  EXPECT_EQ(picker->notice(), "Added and enabled mine.example:27011");
  EXPECT_EQ(text_of(picker, "masters-picker-notice"), "Added and enabled mine.example:27011");

  // A switch turns a master off again and drops the notice.
  auto* check = find<kit::checkbox::Checkbox>(picker, "master-enabled-0");
  check->setFocus();
  QTest::keyClick(check, Qt::Key_Space);
  settle();
  EXPECT_FALSE(browser->masters().file().enabled_masters.contains("vantro"));
  EXPECT_FALSE(picker->notice());
  save(picker, "masters_picker_main_after");
}

// A list taller than its room scrolls with the kit's overlay scrollbar, never the stock one.
TEST_F(PickerTest, TheListScrollsWithTheKitScrollbar) {
  auto* picker = new MastersPicker(false, browser.get(), &window);
  picker->setGeometry(0, 0, window.width(), 300);
  picker->show();
  settle();
  auto* list = find<QScrollArea>(picker, "masters-list");
  auto* bar = find<kit::scrollbar::Scrollbar>(picker, "masters-scrollbar");
  ASSERT_TRUE(list && bar);
  EXPECT_EQ(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  ASSERT_GT(list->verticalScrollBar()->maximum(), 0);
  EXPECT_TRUE(bar->isVisible());
  // A drag on the thumb scrolls the list.
  const QPoint thumb = bar->thumb_rect().center().toPoint();
  QTest::mousePress(bar, Qt::LeftButton, {}, thumb);
  QTest::mouseMove(bar, thumb + QPoint(0, 40));
  QTest::mouseRelease(bar, Qt::LeftButton, {}, thumb + QPoint(0, 40));
  settle();
  EXPECT_GT(list->verticalScrollBar()->value(), 0);
  // Room for every row: no scrollbar.
  window.resize(window.width(), 1400);
  picker->setGeometry(window.rect());
  settle();
  EXPECT_EQ(list->verticalScrollBar()->maximum(), 0);
  EXPECT_FALSE(bar->isVisible());
}

TEST_F(PickerTest, DialogFetchesImportsAndCloses) {
  auto* dialog = open_dialog(1000, 720);
  int closed = 0;
  QObject receiver;
  dialog->events().subscribe(&receiver, [&](const dialogs::DialogEvent&) { ++closed; });
  auto* picker = dialog->picker();
  EXPECT_TRUE(picker->search()->focus_handle().is_focused());
  EXPECT_EQ(picker->findChild<QWidget*>("masters-intro"), nullptr);
  EXPECT_EQ(picker->findChild<QWidget*>("master-import-0"), nullptr);

  QTest::mouseClick(find(picker, "master-fetch-0"), Qt::LeftButton);
  EXPECT_EQ(picker->fetches().size(), 1u);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return text_of(picker, "master-fetch-line-0") == "Fetched 3 servers"; }, 10000));
  auto* import = find<kit::button::Button>(picker, "master-import-0");
  ASSERT_TRUE(import);
  // Of the three listed, one is a favourite already and one is no address: one to import.
  EXPECT_EQ(import->caption(), "Import 1");
  save(dialog, "masters_dialog");
  import->setFocus(Qt::TabFocusReason);
  QTest::keyClick(import, Qt::Key_Return);
  settle();
  EXPECT_EQ(picker->notice(), "Vantro: Added 1 · 1 already in the list · 1 invalid");
  // All of them are favourites now: nothing more is offered.
  EXPECT_EQ(picker->findChild<QWidget*>("master-import-0"), nullptr);
  EXPECT_TRUE(find(picker, "master-fetch-0")->hasFocus());
  settle();
  save(dialog, "masters_dialog_imported");
  const auto saved = dir.read("servers.json");
  EXPECT_NE(saved.find("127.0.0.2:27015"), std::string::npos);
  EXPECT_NE(saved.find("\"group\": \"G\""), std::string::npos);

  // Tab from the last picker control reaches Close; Escape closes once.
  for (int i = 0; i < 40 && !dialog->close_button()->hasFocus(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  EXPECT_TRUE(dialog->close_button()->hasFocus());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  settle();
  EXPECT_EQ(closed, 1);
}

// Where every control and row of the masters dialog lies in the window, by element id.
std::map<std::string, std::string> placement(QWidget* window, QWidget* picker) {
  std::map<std::string, std::string> out;
  for (auto* w : picker->findChildren<QWidget*>()) {
    if (!w->objectName().startsWith("master") || !w->isVisible()) continue;
    const QPoint at = w->mapTo(window, QPoint(0, 0));
    out[w->objectName().toStdString()] =
        fmt::format("{},{} {}x{}", at.x(), at.y(), w->width(), w->height());
  }
  return out;
}

// A fetch started from the dialog moves nothing while it runs: the row keeps its height and
// the import button it showed keeps its room, so a second click at the same place lands on
// the same control. A failed fetch offers no import afterwards.
TEST_F(PickerTest, RowsStayInPlaceWhileAFetchRuns) {
  ASSERT_EQ(app::register_fonts(app::embedded_fonts()), std::nullopt);
  auto* host = new app::DialogHost(&window, [] {});
  auto open = [&] {
    host->show_dialog([&](QWidget* l) { return dialogs::masters::open_masters(l, browser.get()); });
    settle();
    return static_cast<dialogs::masters::MastersDialog*>(host->dialog());
  };
  for (const QSize size : {QSize(960, 600), QSize(1360, 860)}) {
    SCOPED_TRACE(size.width());
    window.resize(size);
    auto* dialog = open();
    auto* picker = dialog->picker();
    auto click_at = [&](QPoint at) {
      QWidget* target = window.childAt(at);
      ASSERT_NE(target, nullptr);
      QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&window, at));
      settle();
    };
    auto shown = [&](const char* id) {
      auto* w = picker->findChild<QWidget*>(id);
      return w && w->isVisible();
    };
    auto* check = find(picker, "master-enabled-0");
    ASSERT_TRUE(check);
    if (!browser->masters().file().enabled_masters.contains("vantro")) {
      // The Masters list lists the master: its import is offered before any fetch.
      click_at(check->mapTo(&window, check->rect().center()));
      ASSERT_TRUE(QTest::qWaitFor([&] { return shown("master-import-0"); }, 10000));
      server.on("/list", fakes::HttpReply::stall());
    }
    ASSERT_TRUE(shown("master-import-0"));
    settle();
    const auto before = placement(&window, picker);
    const QRect panel(dialog->panel()->mapTo(&window, QPoint(0, 0)), dialog->panel()->size());
    const std::size_t asked = server.requests().size();

    auto* fetch = find(picker, "master-fetch-0");
    const QPoint at = fetch->mapTo(&window, fetch->rect().center());
    click_at(at);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return text_of(picker, "master-fetch-line-0") == "Fetching…"; }, 10000));
    settle();
    EXPECT_FALSE(shown("master-import-0"));
    auto after = placement(&window, picker);
    for (const auto& [id, rect] : before) {
      if (id == "master-import-0") continue;
      EXPECT_EQ(after[id], rect) << id;
    }
    EXPECT_EQ(QRect(dialog->panel()->mapTo(&window, QPoint(0, 0)), dialog->panel()->size()), panel);
    save(dialog, QString("masters_dialog_fetching_%1").arg(size.width()));
    // The second click lands on the same, now disabled, button and starts nothing.
    EXPECT_EQ(window.childAt(at), find(picker, "master-fetch-0"));
    click_at(at);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() > asked; }, 10000));
    settle();
    EXPECT_EQ(server.requests().size(), asked + 1);
    QTest::mouseClick(dialog->close_button(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host->is_open(); }, 10000));
    // The stalled fetch, dropped with the dialog, ends now rather than at its time limit.
    server.close_held();
  }

  // A failed fetch offers no import, though the Masters list still lists the master.
  server.on("/list", fakes::HttpReply::json("{}", 500));
  auto* picker = open()->picker();
  ASSERT_NE(picker->findChild<QWidget*>("master-import-0"), nullptr);
  QTest::mouseClick(find(picker, "master-fetch-0"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return text_of(picker, "master-fetch-line-0").startsWith("Fetch failed: "); }, 10000));
  EXPECT_EQ(picker->findChild<QWidget*>("master-import-0"), nullptr);
  delete host;
}

// The dialog layer takes its picture of the window again only when something under the
// dialog changes: not while a slow fetch runs inside the dialog, nor when its answer shows
// there; an import into Favorites changes the list below, and a picture follows.
TEST_F(PickerTest, TheDialogLayerTakesNoPictureWhileNothingBelowChanges) {
  auto& favorites = browser->list(SourceTab::Favorites);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !favorites.running(); }, 10000));
  window.resize(1000, 720);
  auto* host = new app::DialogHost(&window, [] {});
  host->show_dialog([&](QWidget* l) { return dialogs::masters::open_masters(l, browser.get()); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return !host->held_back() && !host->rebuilding(); }, 10000));
  settle();
  auto* picker = static_cast<dialogs::masters::MastersDialog*>(host->dialog())->picker();
  int notified = 0;
  QObject counting;
  QObject::connect(ui::Entity::any(), &ui::Entity::changed, &counting, [&] { ++notified; });
  const auto builds = host->backdrop_builds();

  // A master that answers after a second and a half.
  auto slow = fakes::HttpReply::json(R"([{"address": "127.0.0.2", "group": "G"}])");
  slow.delay = std::chrono::milliseconds(1500);
  server.on("/list", slow);
  QTest::mouseClick(find(picker, "master-fetch-0"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return text_of(picker, "master-fetch-line-0") == "Fetched 1 server"; }, 10000));
  settle();
  EXPECT_EQ(notified, 0);
  EXPECT_FALSE(host->rebuilding());
  EXPECT_EQ(host->backdrop_builds(), builds);

  QTest::mouseClick(find(picker, "master-import-0"), Qt::LeftButton);
  EXPECT_GT(notified, 0);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return host->backdrop_builds() > builds && !host->rebuilding(); }, 10000));
  delete host;
}

TEST_F(PickerTest, ARemovedMasterDropsItsFetchAndAFailedSaveShowsInRed) {
  server.on("/slow", [] {
    auto reply = fakes::HttpReply::json("[]");
    reply.delay = std::chrono::milliseconds(300);
    return reply;
  }());
  auto* dialog = open_dialog(1000, 720);
  auto* picker = dialog->picker();

  // A custom master with a long label: its name is cut to one line inside the row.
  QTest::mouseClick(find(picker, "master-add-custom"), Qt::LeftButton);
  settle();
  EXPECT_TRUE(picker->custom_address()->focus_handle().is_focused());
  EXPECT_TRUE(find<kit::button::Button>(picker, "master-add")->disabled());
  picker->custom_label()->focus_handle().focus();
  QTest::keyClicks(QApplication::focusWidget(), QString(70, QChar('W')));
  picker->custom_address()->focus_handle().focus();
  QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(server.url("/slow")));
  settle();
  QTest::mouseClick(find(picker, "master-add"), Qt::LeftButton);
  settle();
  EXPECT_EQ(picker->notice(), "Added and enabled " + std::string(64, 'W'));
  auto* row = find(picker, "master-row-3");
  auto* name = find<TextLine>(picker, "master-name-3");
  ASSERT_TRUE(row && name);
  EXPECT_LE(name->width(), row->width());
  ASSERT_NE(picker->findChild<QWidget*>("master-remove-3"), nullptr);
  EXPECT_LE(find(picker, "masters-list")->height(), 340);
  save(dialog, "masters_dialog_custom");

  // Removed while its fetch runs: the late result is dropped and the row is gone.
  QTest::mouseClick(find(picker, "master-fetch-3"), Qt::LeftButton);
  QTest::mouseClick(find(picker, "master-fetch-3"), Qt::LeftButton);
  EXPECT_EQ(text_of(picker, "master-fetch-line-3"), "Fetching…");
  EXPECT_TRUE(find<kit::button::Button>(picker, "master-fetch-3")->disabled());
  QTest::mouseClick(find(picker, "master-remove-3"), Qt::LeftButton);
  settle();
  EXPECT_TRUE(picker->fetches().empty());
  EXPECT_EQ(picker->findChild<QWidget*>("master-row-3"), nullptr);
  QTest::qWait(600);
  settle();
  EXPECT_TRUE(picker->fetches().empty());
  // The directory, the Masters list's fetch of the enabled master, one fetch-now.
  EXPECT_EQ(server.requests().size(), 3u);

  // A masters.json that cannot be written shows its error in red under the list.
  std::filesystem::remove(dir.path() / "masters.json");
  std::filesystem::create_directory(dir.path() / "masters.json");
  std::filesystem::create_directory(dir.path() / "masters.json" / "x");
  auto* check = find<kit::checkbox::Checkbox>(picker, "master-enabled-1");
  check->setFocus();
  QTest::keyClick(check, Qt::Key_Space);
  settle();
  EXPECT_FALSE(picker->notice());
  EXPECT_EQ(text_of(picker, "masters-picker-notice").left(29), "Could not save masters.json: ");
  auto* notice = find(picker, "masters-picker-notice");
  EXPECT_TRUE(notice->isVisibleTo(picker)) << notice->parentWidget()->objectName().toStdString();
  save(dialog, "masters_dialog_save_failed");
}

// The directory line is cut to its width; cut, it shows whole as its tooltip and its
// accessible description.
TEST_F(WindowTest, ACutDirectoryLineShowsWholeInItsTooltipAndDescription) {
  auto* line = new TextLine(panels::masters_picker::kPicker.directory_line, &window);
  const QString whole = "Directory unavailable \u00b7 showing the list built into the app";
  line->set_text(whole);
  line->set_elide(true);
  line->setGeometry(10, 100, 150, 16);
  line->show();
  QApplication::processEvents();
  EXPECT_TRUE(line->shown_text().endsWith(QChar(0x2026)));
  EXPECT_EQ(line->accessibility().description, whole);
  QHelpEvent help(QEvent::ToolTip, QPoint(10, 8), line->mapToGlobal(QPoint(10, 8)));
  QApplication::sendEvent(line, &help);
  ASSERT_NE(kit::tooltip::shown_tooltip(line), nullptr);
  EXPECT_EQ(kit::tooltip::shown_tooltip(line)->text(), whole);
  line->setGeometry(10, 100, 700, 16);
  EXPECT_EQ(line->shown_text(), whole);
  EXPECT_EQ(line->accessibility().description, QString());
  QApplication::sendEvent(line, &help);
  EXPECT_EQ(kit::tooltip::shown_tooltip(line), nullptr);

  // A text wider than the window wraps inside it instead of running past its edge.
  QString longer;
  for (int i = 0; i < 12; ++i) longer += "could not find master" + QString::number(i) + ".example ";
  line->set_text(longer.trimmed());
  line->setGeometry(10, 100, 150, 16);
  QApplication::sendEvent(line, &help);
  auto* tip = kit::tooltip::shown_tooltip(line);
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->text(), longer.trimmed());
  EXPECT_TRUE(window.rect().contains(tip->geometry()))
      << tip->geometry().width() << " in " << window.width();
  EXPECT_GT(tip->height(), 2 * QFontMetrics(kit::style::kTooltip.text_font.qfont()).height());
}

}  // namespace

namespace {

// A master whose host cannot be looked up says so in one plain line, whole in the dialog.
TEST_F(PickerTest, AMasterWhoseHostIsNotFoundSaysSoInPlainWords) {
  // The lookups ask a name server that is not there.
  asio::ip::udp::endpoint gone;
  {
    asio::io_context io;
    asio::ip::udp::socket socket(io,
                                 asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    gone = socket.local_endpoint();
  }
  qlm_core::runtime::LookupConfig config;
  config.servers = {gone};
  services::ServicesGlobal::get().runtime().lookups().configure(config);

  auto* dialog = open_dialog(960, 600);
  auto* picker = dialog->picker();
  QTest::mouseClick(find(picker, "master-fetch-1"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return text_of(picker, "master-fetch-line-1").startsWith("Fetch failed"); }, 20000));
  EXPECT_EQ(text_of(picker, "master-fetch-line-1"),
            "Fetch failed: could not find a.acme.test: name lookup failed");
  EXPECT_EQ(picker->findChild<QWidget*>("master-fetch-line-1-2"), nullptr);
  save(dialog, "masters_dialog_lookup_failed");
}

TEST_F(PickerTest, RowsShowWhatANewDirectoryFetchSays) {
  auto* picker = new MastersPicker(false, browser.get(), &window);
  picker->setGeometry(window.rect());
  picker->show();
  settle();
  EXPECT_EQ(text_of(picker, "master-description-0"), "Every vantro game server.");
  EXPECT_EQ(text_of(picker, "master-live-0"), "Online · 3 servers · 40 ms");

  // Only what the rows show changed: the description, the status, the regions.
  std::string answer = directory_answer(server.url("/list"));
  for (auto [from, to] :
       {std::pair{"Every vantro game server.", "All of Vantro's servers."},
        std::pair{"\"servers\": 3, \"latency_ms\": 40", "\"servers\": 7, \"latency_ms\": 12"},
        std::pair{"[\"europe\"]", "[\"europe\", \"asia\"]"}}) {
    answer.replace(answer.find(from), std::string_view(from).size(), to);
  }
  server.on("/v1/masters", fakes::HttpReply::json(answer));
  auto& masters = browser->masters();
  masters.fetch_directory();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !masters.fetching(); }, 10000));
  settle();
  EXPECT_EQ(text_of(picker, "master-description-0"), "All of Vantro's servers.");
  EXPECT_EQ(text_of(picker, "master-live-0"), "Online · 7 servers · 12 ms");
  std::vector<QString> chips;
  for (auto* line : find(picker, "master-row-0")->findChildren<TextLine*>())
    chips.push_back(line->text());
  EXPECT_NE(std::find(chips.begin(), chips.end(), QString("Asia")), chips.end());
}

}  // namespace

namespace {

// A master whose list fails the same way in the Masters list and in a fetch now says so once.
TEST_F(PickerTest, OneFailureOfAMasterShowsOnce) {
  server.on("/list", fakes::HttpReply::json("{}", 503));
  auto& masters = browser->masters();
  ASSERT_TRUE(masters.file().set_enabled("vantro", true));
  masters.save();
  browser->set_active(SourceTab::Masters);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        auto status = masters.status("vantro");
        return status && std::holds_alternative<state::masters::LoadStatus::Failed>(status->value);
      },
      10000));
  auto* dialog = open_dialog(960, 600);
  auto* picker = dialog->picker();
  const QString failure = text_of(picker, "master-load-0");
  ASSERT_TRUE(failure.startsWith("Could not load: ")) << failure.toStdString();
  QTest::mouseClick(find(picker, "master-fetch-0"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return text_of(picker, "master-fetch-line-0").startsWith("Fetch failed"); }, 10000));
  settle();
  const QString reason = failure.mid(QString("Could not load: ").size());
  EXPECT_EQ(text_of(picker, "master-fetch-line-0"), "Fetch failed: " + reason);
  EXPECT_EQ(picker->findChild<QWidget*>("master-load-0"), nullptr);
}

}  // namespace
