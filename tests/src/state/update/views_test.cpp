/*
 * Puts an UpdateState into a chosen step and checks what the status bar notice and the About
 * dialog make of it, reading their widgets back by object name. A test calls make() first, because
 * the views are handed no state and get it through ui::Global, then builds a view and feeds
 * pipeline events in by hand. settle() usually stands between a change and the check of it. Clicks
 * and keys end in the recorded links, in the recorded action names or in the state itself, so no
 * browser opens and no download has to run.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QUrl>
#include <algorithm>

#include "app/links.h"
#include "app/status_bar.h"
#include "app/update_notice.h"
#include "dialogs/about/about_dialog.h"
#include "fakes/temp_folder.h"
#include "icons/assets.h"
#include "keys/actions.h"
#include "kit/button/button.h"
#include "kit/tooltip/tooltip.h"
#include "services/update/check.h"
#include "state/update/update_state.h"
#include "support/kit_fixture.h"
#include "ui/action.h"

namespace {

using namespace state::update;
namespace upd = services::update;
using kit::button::Button;

// An update state built directly (no check, no pipeline) whose step the test sets.
class UpdateViews : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // Records the link instead of opening it, and answers with the browser flag, so a test can
    // play a system that refuses links. The lambda holds this, which is why TearDown replaces it.
    app::set_link_opener([this](const std::string& url) {
      opened.push_back(url);
      return browser;
    });
    // The window takes these actions and returns true for handled. A click on Update therefore
    // leaves its name in dispatched, while the step of the state stays where it was.
    for (auto name : {keys::StartUpdate::name, keys::OpenAbout::name, keys::RestartToUpdate::name,
                      keys::ConfirmRestartToUpdate::name, keys::CheckForUpdates::name}) {
      // The name is captured by value because the loop variable is gone by the time a handler
      // runs.
      ui::on_action(&window, name, [this, name] {
        dispatched.emplace_back(name);
        return true;
      });
    }
  }
  // The link opener and the global state outlive the fixture, so both are put back here. Otherwise
  // the next test would start with this one's state and with a lambda that points at a destroyed
  // object.
  void TearDown() override {
    app::set_link_opener({});
    ui::Global<UpdateState>::reset();
  }
  // Saves the check to the config folder before building the state, so that a later load() reads a
  // real file. The local shared_ptr ends with the call: the returned reference stays good while
  // the global holds the state, that is until ui::Global is reset or set anew.
  UpdateState& make(upd::CheckState check, upd::install::InstallKind kind = mac(),
                    bool has_key = true) {
    EXPECT_TRUE(upd::save(config.path(), check).ok());
    Options options;
    options.app_version = "2.1.0";
    // Does nothing, so a state that asks to quit cannot end the test process.
    options.quit = [] {};
    auto state = std::make_shared<UpdateState>(config.path(), options, kind, has_key);
    ui::Global<UpdateState>::set(state);
    return *state;
  }
  static upd::install::InstallKind mac() {
    return {upd::install::MacApp{"/Applications/Tarvik.app"}};
  }
  // Offers 2.3.0, which is newer than the 2.1.0 that make() gives the app. With signed_sums false
  // the same release is offered as a download link instead of an update the app installs.
  static upd::CheckState offer(bool signed_sums = true, std::optional<std::string> notes = {}) {
    return {1, upd::Release{"2.3.0", "https://dl.example.com/Tarvik-2.3.0.zip", notes, signed_sums},
            std::nullopt};
  }
  // Describes a staged app by value; no file is created at that path.
  static upd::install::Staged staged() { return {mac(), "2.3.0", "/c/Tarvik.app", {}}; }
  // The notice in a status bar across the window, as the main window shows it.
  app::UpdateNotice& host(std::function<std::vector<std::string>()> closes) {
    // The window is the bar's parent and deletes it in the end. A test that needs a second notice
    // deletes the first one's parent itself.
    auto* bar = new app::StatusBar(&window);
    auto* notice = new app::UpdateNotice(std::move(closes));
    bar->set_update_notice(notice);
    bar->setGeometry(0, 576, 800, 24);
    bar->show();
    // Settled before returning, so a caller may read the notice's children at once.
    settle();
    return *notice;
  }
  template <typename W = QWidget>
  W* find(QWidget* root, const char* id) {
    // Gives null for a missing widget and for a hidden one, so comparing with nullptr covers both.
    // isVisibleTo() asks whether the widget would show if root did, which works even when root
    // itself is not on screen.
    auto* w = root->findChild<W*>(id);
    return w && w->isVisibleTo(root) ? w : nullptr;
  }
  // Lists the visible direct children in child order, not by position on screen. Callers compare
  // the whole list, so an extra, missing or swapped part fails the test.
  std::vector<QString> notice_ids(app::UpdateNotice& notice) {
    std::vector<QString> ids;
    for (auto* child : notice.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (child->isVisibleTo(&notice)) ids.push_back(child->objectName());
    }
    return ids;
  }
  // Looks for a button first, then for a plain label. A button without a caption gives an empty
  // string, and an id that matches neither gives "(missing)", which reads well in a failed
  // comparison. Unlike find(), it also reads hidden widgets.
  static QString label(QWidget* root, const char* id) {
    if (auto* b = root->findChild<Button*>(id)) return b->caption().value_or("");
    if (auto* l = root->findChild<QLabel*>(id)) return l->text();
    return "(missing)";
  }
  // Saves a picture for a person to look at when the environment variable names a folder, and does
  // nothing otherwise. No check depends on it.
  void grab(QWidget* w, const std::string& name) {
    const char* dir = std::getenv("TARVIK_BUILD_DIR");
    if (dir) w->grab().save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
  }

  fakes::TempFolder config;
  bool browser = true;  // whether the system takes a link
  // Links in the order they were asked for, including those refused while browser is false.
  std::vector<std::string> opened;
  std::vector<std::string> dispatched;
};

// Covers both buttons: Update sends an action to the window, while hiding changes the state and
// its saved file directly.
TEST_F(UpdateViews, TheNoticeOffersANewerReleaseAndHidesIt) {
  auto& u = make(offer());
  auto& notice = host([] { return std::vector<std::string>{}; });
  settle();
  EXPECT_EQ(notice_ids(notice), (std::vector<QString>{"update-available", "update-dot",
                                                      "update-start", "update-dismiss"}));
  EXPECT_EQ(label(&notice, "update-available"), "Tarvik 2.3.0 is available");
  // The hide button's "×" is drawn whole, not cut away by the button's padding.
  auto* hide = notice.findChild<Button*>("update-dismiss");
  // Counts the bright pixels of the drawn button. Lightness runs from 0 to 255, and a pixel above
  // 110 adds one to lit; a sign that was cut away would leave too few to reach 8.
  const QImage shown = hide->grab().toImage();
  int lit = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) lit += shown.pixelColor(x, y).lightness() > 110;
  EXPECT_GE(lit, 8);
  EXPECT_EQ(hide->accessible_name(), "Hide this update notice");
  grab(notice.parentWidget(), "update-notice-offer");
  QTest::mouseClick(notice.findChild<Button*>("update-start"), Qt::LeftButton);
  EXPECT_EQ(dispatched, std::vector<std::string>{"update::StartUpdate"});
  // The button is still there because the click before it was only recorded and started no
  // download.
  QTest::mouseClick(notice.findChild<Button*>("update-dismiss"), Qt::LeftButton);
  settle();
  EXPECT_EQ(u.check().dismissed, "2.3.0");
  EXPECT_FALSE(notice.isVisible());
  // Reads the file again instead of asking the state, which shows that the dismissed version was
  // written and not just remembered.
  EXPECT_EQ(upd::load(config.path()).dismissed, "2.3.0");
}

// With signed_sums false there is no update-start button: the text itself becomes the button, and
// its click opens the release's address.
TEST_F(UpdateViews, AReleaseOnlyForDownloadGetsOneLinkButton) {
  make(offer(false));
  auto& notice = host([] { return std::vector<std::string>{}; });
  settle();
  EXPECT_EQ(notice_ids(notice), (std::vector<QString>{"update-available", "update-dismiss"}));
  EXPECT_EQ(label(&notice, "update-available"), "Tarvik 2.3.0 is available \u2197");
  // Its two-line tooltip is shown whole, inside the window.
  auto* link = notice.findChild<Button*>("update-available");
  // Sends the tooltip event by hand, so the test need not hover and wait for Qt's delay.
  QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), link->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(link, &help);
  auto* tip = window.findChild<kit::tooltip::Tooltip*>();
  ASSERT_NE(tip, nullptr);
  ASSERT_TRUE(tip->text().contains('\n'));
  const QFontMetricsF metrics(kit::style::kTooltip.text_font.qfont());
  EXPECT_GE(tip->height(), 2 * metrics.height());
  // section('\n', 1) is the text after the first line break, so the tip must be at least as wide
  // as its second line. The check above asks for the height of two lines.
  EXPECT_GE(tip->width(), metrics.horizontalAdvance(tip->text().section('\n', 1)));
  EXPECT_TRUE(window.rect().contains(tip->geometry())) << tip->geometry().width();
  grab(&window, "update-notice-tooltip");
  QTest::mouseClick(notice.findChild<Button*>("update-available"), Qt::LeftButton);
  EXPECT_EQ(opened, std::vector<std::string>{"https://dl.example.com/Tarvik-2.3.0.zip"});
}

// On a system the release has no package for, the notice's click goes where About's does:
// the release's page, or About itself when the release names no page to open.
TEST_F(UpdateViews, WithoutAPackageForThisSystemTheNoticeNeverOpensNothing) {
  // One row of the table: the page the release names, then the label, links and actions expected
  // after a click.
  struct Case {
    std::string page;
    QString label;
    std::vector<std::string> opened;
    std::vector<std::string> dispatched;
  };
  const std::string page = "https://dl.example.com/tarvik/releases/2.3.0";
  // With a page, the label carries the arrow and the click opens that page. With an empty page the
  // arrow is gone and the click dispatches OpenAbout instead.
  const Case cases[] = {
      {page, "Tarvik 2.3.0 is available \u2197", {page}, {}},
      {"", "Tarvik 2.3.0 is available", {}, {"update::OpenAbout"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    // Both records belong to the fixture and would otherwise carry the first case's click into the
    // second.
    opened.clear();
    dispatched.clear();
    // The fifth value of the release, which offer() leaves at its default, is false here, and the
    // install kind is manual. Together they make the case described above.
    make(upd::CheckState{1, upd::Release{"2.3.0", c.page, "Faster pings.", true, false}, {}},
         upd::install::InstallKind{upd::install::ManualOnly{"Updates are installed by hand."}});
    auto& notice = host([] { return std::vector<std::string>{}; });
    EXPECT_EQ(notice_ids(notice), (std::vector<QString>{"update-available", "update-dismiss"}));
    EXPECT_EQ(label(&notice, "update-available"), c.label);
    QTest::mouseClick(notice.findChild<Button*>("update-available"), Qt::LeftButton);
    settle();
    EXPECT_EQ(opened, c.opened);
    EXPECT_EQ(dispatched, c.dispatched);
    // Deleting the parent takes the notice with it, before the state it shows is dropped, so the
    // next pass starts with a fresh pair.
    delete notice.parentWidget();
    ui::Global<UpdateState>::reset();
  }
}

TEST_F(UpdateViews, TheNoticeFollowsTheSteps) {
  auto& u = make(offer());
  std::vector<std::string> closes{"the open dialog", "2 RCON sessions", "the log listener"};
  // Captures the list by reference, so the test can change what a restart would close after the
  // notice is built.
  auto& notice = host([&] { return closes; });
  // Each event is passed with the generation read at that moment. 1500000 of 3000000 bytes reads
  // as 1.5 MB of 3.0 MB, or 50 %, since a megabyte is counted as 1000000 bytes.
  u.apply_event(upd::pipeline::Progress{"2.3.0", 1500000, 3000000}, u.generation());
  settle();
  EXPECT_EQ(notice_ids(notice), (std::vector<QString>{"update-progress", "update-cancel"}));
  EXPECT_EQ(label(&notice, "update-progress"), "Downloading 2.3.0\u2026 1.5 MB of 3.0 MB (50 %)");
  u.apply_event(upd::pipeline::Verifying{"2.3.0"}, u.generation());
  settle();
  EXPECT_EQ(label(&notice, "update-checking"), "Checking 2.3.0\u2026");
  u.apply_event(upd::pipeline::Ready{staged()}, u.generation());
  settle();
  EXPECT_EQ(notice_ids(notice),
            (std::vector<QString>{"update-ready", "update-restart", "update-later"}));
  EXPECT_EQ(label(&notice, "update-restart"),
            "Restart to update (closes the open dialog, 2 RCON sessions, the log listener)");
  grab(notice.parentWidget(), "update-notice-ready");
  // Sessions and dialogs come and go without an update step: the label follows.
  closes = {"1 RCON session"};
  // The notice cannot know that the list changed, so it has to be told. The label is checked
  // without settle(), so it must be right when this call returns.
  notice.restart_closes_changed();
  EXPECT_EQ(label(&notice, "update-restart"), "Restart to update (closes 1 RCON session)");
  // With nothing to close, the brackets disappear too.
  closes.clear();
  notice.restart_closes_changed();
  EXPECT_EQ(label(&notice, "update-restart"), "Restart to update");
  closes = {"the open dialog", "2 RCON sessions", "the log listener"};
  notice.restart_closes_changed();
  // A list that is not empty makes the state ask for confirmation before restarting.
  u.request_restart(closes);
  settle();
  EXPECT_EQ(notice_ids(notice), (std::vector<QString>{"update-confirm", "update-restart-anyway",
                                                      "update-restart-cancel"}));
  // Cancelling leads back to the ready step, which is where the Later button checked next comes
  // from.
  QTest::mouseClick(notice.findChild<Button*>("update-restart-cancel"), Qt::LeftButton);
  settle();
  ASSERT_NE(notice.findChild<Button*>("update-later"), nullptr);
  QTest::mouseClick(notice.findChild<Button*>("update-later"), Qt::LeftButton);
  settle();
  // Later shortens the notice but keeps the restart button within reach.
  EXPECT_EQ(notice_ids(notice), (std::vector<QString>{"update-ready-later", "update-restart"}));
  EXPECT_EQ(label(&notice, "update-ready-later"), "2.3.0 is ready");
  // The error text is shown unchanged after "failed:", which is why the expected label has two
  // colons.
  u.apply_event(upd::pipeline::Failed{"2.3.0", "download: the download stalled"}, u.generation());
  settle();
  EXPECT_EQ(notice_ids(notice), (std::vector<QString>{"update-failed", "update-retry",
                                                      "update-manual", "update-dismiss"}));
  EXPECT_EQ(label(&notice, "update-failed"),
            "Update to 2.3.0 failed: download: the download stalled");
  grab(notice.parentWidget(), "update-notice-failed");
}

// make() is not called, so there is no global state. The dialog must still open, show the version
// it was given and send CheckForUpdates.
TEST_F(UpdateViews, AboutWithoutAnUpdateStateShowsTheFixedParts) {
  auto* about = dialogs::about::open_about(&window, "2.1.0");
  settle();
  EXPECT_EQ(label(about, "about-version-line"), "Version 2.1.0 \u00b7 updates unavailable");
  EXPECT_EQ(find(about, "about-status"), nullptr);
  EXPECT_TRUE(about->findChild<Button*>("about-close")->hasFocus());
  QTest::mouseClick(about->findChild<Button*>("about-check"), Qt::LeftButton);
  EXPECT_EQ(dispatched, std::vector<std::string>{"update::CheckForUpdates"});
  grab(about, "about-no-state");
  about->close();
}

TEST_F(UpdateViews, AboutOffersTheReleaseWithItsNotes) {
  make(offer(true, "a\n\nb\n"));
  auto* about = dialogs::about::open_about(&window, "2.1.0");
  settle();
  EXPECT_EQ(label(about, "about-version-line"), "Version 2.1.0 \u00b7 macOS app");
  EXPECT_EQ(label(about, "about-status"), "Tarvik 2.3.0 is available.");
  EXPECT_EQ(label(about, "about-update"), "Update to 2.3.0");
  auto* notes = about->findChild<QWidget*>("about-notes");
  ASSERT_NE(notes, nullptr);
  // Splitting "a\n\nb\n" at its line breaks gives "a", "", "b" and "", so four labels are expected
  // and "b" has index 2.
  EXPECT_EQ(notes->findChildren<QLabel*>().size(), 4);
  EXPECT_EQ(label(about, "about-note-2"), "b");
  // Tab goes from Close round to Check, Licences, Update.
  key(Qt::Key_Tab);
  EXPECT_TRUE(about->findChild<Button*>("about-check")->hasFocus());
  key(Qt::Key_Tab);
  key(Qt::Key_Tab);
  EXPECT_TRUE(about->findChild<Button*>("about-update")->hasFocus());
  // Space presses the focused button, which must reach the same action as a mouse click.
  key(Qt::Key_Space);
  EXPECT_EQ(dispatched, std::vector<std::string>{"update::StartUpdate"});
  grab(about, "about-offer");
  about->close();
}

TEST_F(UpdateViews, AboutFollowsTheSteps) {
  auto& u = make(offer());
  auto* about = dialogs::about::open_about(&window, "2.1.0");
  // 500000 bytes is shown in KB and 2000000 in MB; the share is 500000 / 2000000, or 25 %.
  u.apply_event(upd::pipeline::Progress{"2.3.0", 500000, 2000000}, u.generation());
  settle();
  EXPECT_EQ(label(about, "about-status"), "Downloading 2.3.0\u2026 500 KB of 2.0 MB (25 %)");
  EXPECT_NE(find(about, "about-cancel"), nullptr);
  grab(about, "about-downloading");
  ASSERT_NE(about->findChild<Button*>("about-cancel"), nullptr);
  QTest::mouseClick(about->findChild<Button*>("about-cancel"), Qt::LeftButton);
  settle();
  // Cancel acts on the state itself, not through a recorded action, so the step can be checked
  // here.
  EXPECT_TRUE(std::holds_alternative<Idle>(u.step()));
  u.apply_event(upd::pipeline::Ready{staged()}, u.generation());
  u.request_restart({"the log listener"});
  settle();
  EXPECT_EQ(label(about, "about-status"), "Tarvik 2.3.0 is downloaded and checked.");
  EXPECT_EQ(label(about, "about-prompt"), "Restarting closes the log listener.");
  EXPECT_NE(find(about, "about-restart-anyway"), nullptr);
  // While the prompt waits for an answer, the plain restart button must give way to "restart
  // anyway".
  EXPECT_EQ(find(about, "about-restart"), nullptr);
  grab(about, "about-ready");
  u.apply_event(upd::pipeline::Failed{"2.3.0", "the download stalled"}, u.generation());
  settle();
  EXPECT_EQ(label(about, "about-status"),
            "Updating to 2.3.0 failed: the download stalled. Nothing was changed.");
  EXPECT_NE(find(about, "about-retry"), nullptr);
  EXPECT_NE(find(about, "about-download"), nullptr);
  grab(about, "about-failed");
  about->close();
}

// The buttons in reading order (line by line, left to right) and how many lines they take.
std::pair<std::vector<QString>, int> button_lines(QWidget* about) {
  // Without the row the result is an empty list and zero lines, which fails the callers'
  // comparison instead of crashing.
  auto* row = about->findChild<QWidget*>("about-buttons");
  if (!row) return {};
  std::vector<std::pair<QPoint, QString>> placed;
  for (auto* b : row->findChildren<Button*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (b->isVisibleTo(row)) placed.emplace_back(b->geometry().topLeft(), b->objectName());
  }
  // Sorts by top edge first and left edge second, which makes the order independent of the order
  // in which the buttons were created.
  std::sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) {
    return std::pair(a.first.y(), a.first.x()) < std::pair(b.first.y(), b.first.x());
  });
  std::vector<QString> ids;
  std::vector<int> tops;
  for (const auto& [at, id] : placed) {
    ids.push_back(id);
    // Counts distinct top edges, so buttons on one line must share the same y. Tops of 0, 0, 0, 40
    // and 40 count as two lines.
    if (std::find(tops.begin(), tops.end(), at.y()) == tops.end()) tops.push_back(at.y());
  }
  return {ids, static_cast<int>(tops.size())};
}

TEST_F(UpdateViews, TheStepButtonsSitOnTheBottomRowBetweenLicencesAndClose) {
  // The size is fixed because the expected number of lines depends on the room the row gets.
  window.resize(1360, 860);
  auto& u = make(offer());
  auto* about = dialogs::about::open_about(&window, "2.1.0");
  settle();
  using Ids = std::vector<QString>;
  EXPECT_EQ(button_lines(about),
            std::pair(Ids{"about-check", "about-licences", "about-update", "about-close"}, 1));
  u.apply_event(upd::pipeline::Progress{"2.3.0", 500000, 2000000}, u.generation());
  settle();
  EXPECT_EQ(button_lines(about),
            std::pair(Ids{"about-check", "about-licences", "about-cancel", "about-close"}, 1));
  grab(about, "about-buttons-downloading");
  // Tab follows the row: Close, Check, Licences, Cancel.
  key(Qt::Key_Tab);
  key(Qt::Key_Tab);
  key(Qt::Key_Tab);
  EXPECT_TRUE(about->findChild<Button*>("about-cancel")->hasFocus());
  // Two step buttons do not fit one line with the three others: the row wraps, in order.
  u.apply_event(upd::pipeline::Failed{"2.3.0", "the download stalled"}, u.generation());
  settle();
  EXPECT_EQ(button_lines(about), std::pair(Ids{"about-check", "about-licences", "about-retry",
                                               "about-download", "about-close"},
                                           2));
  auto* row = about->findChild<QWidget*>("about-buttons");
  // Button geometry is relative to the row, their direct parent. A row that wrapped without
  // growing would leave its second line outside rect().
  for (auto* b : row->findChildren<Button*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (b->isVisibleTo(row)) {
      EXPECT_TRUE(row->rect().contains(b->geometry())) << b->objectName().toStdString();
    }
  }
  grab(about, "about-buttons-failed");
  about->close();
}

// The manual kind carries its own reason, which About shows word for word, and a download link
// takes the place of the update button.
TEST_F(UpdateViews, AboutForAManualCopyOffersTheDownload) {
  make(offer(), upd::install::InstallKind{upd::install::ManualOnly{
                    "This copy is not an installed app (a development build)."}});
  auto* about = dialogs::about::open_about(&window, "2.1.0");
  settle();
  EXPECT_EQ(label(about, "about-version-line"), "Version 2.1.0 \u00b7 updates installed by hand");
  EXPECT_EQ(label(about, "about-reason"),
            "This copy is not an installed app (a development build).");
  EXPECT_EQ(label(about, "about-download"), "Download 2.3.0 \u2197");
  EXPECT_EQ(find(about, "about-update"), nullptr);
  grab(about, "about-manual");
  about->close();
}

// A copy that updates by hand on a system the release has no package for (Linux): About
// offers the release's notes and page, and says so when no browser takes the link.
TEST_F(UpdateViews, WithoutAPackageForThisSystemAboutOffersTheReleasePage) {
  window.resize(1360, 860);
  const std::string page = "https://dl.example.com/tarvik/releases/2.3.0";
  make(upd::CheckState{1, upd::Release{"2.3.0", page, "Faster pings.", true, false}, {}},
       upd::install::InstallKind{upd::install::ManualOnly{"Updates are installed by hand."}});
  auto* about = dialogs::about::open_about(&window, "2.1.0");
  settle();
  EXPECT_EQ(label(about, "about-status"), "Tarvik 2.3.0 is available.");
  EXPECT_EQ(label(about, "about-note-0"), "Faster pings.");
  EXPECT_EQ(find(about, "about-download"), nullptr);
  ASSERT_NE(find(about, "about-page"), nullptr);
  EXPECT_EQ(label(about, "about-page"), "Release page \u2197");
  // Close, then round to Check, Licences and the page link.
  key(Qt::Key_Tab);
  key(Qt::Key_Tab);
  key(Qt::Key_Tab);
  ASSERT_TRUE(about->findChild<Button*>("about-page")->hasFocus());
  // From here the opener refuses links, but still records them.
  browser = false;
  key(Qt::Key_Space);
  settle();
  EXPECT_EQ(opened, std::vector<std::string>{page});
  EXPECT_EQ(label(about, "about-link-error"),
            QString::fromStdString("Could not open " + page + " in a browser."));
  // Focus must survive the error line appearing, since the Return key below relies on it to try
  // again.
  EXPECT_TRUE(about->findChild<Button*>("about-page")->hasFocus());
  grab(about, "about-page-link-failed");
  // Once a browser takes it, the line goes.
  browser = true;
  key(Qt::Key_Return);
  settle();
  EXPECT_EQ(find(about, "about-link-error"), nullptr);
  // One refused attempt and one accepted.
  EXPECT_EQ(opened.size(), 2u);
  about->close();
}

// With no program to open it, Licences says where the file is.
TEST_F(UpdateViews, LicencesThatCannotBeOpenedNameTheirFile) {
  window.resize(1360, 860);
  // The release equals the app's own version, so no offer gets in the way of the licences button.
  make(upd::CheckState{1, upd::Release{"2.1.0", "u", {}, true}, {}});
  auto* about = dialogs::about::open_about(&window, "2.1.0");
  settle();
  browser = false;
  auto* licences = about->findChild<Button*>("about-licences");
  ASSERT_NE(licences, nullptr);
  QTest::mouseClick(licences, Qt::LeftButton, {}, licences->rect().center());
  settle();
  // Built from the same assets folder the app uses. The opener gets it as a file URL, while the
  // message names the plain path, which a person can look up.
  const QString file =
      QString::fromStdString((icons::assets_dir() / "THIRD_PARTY_NOTICES.txt").string());
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(QString::fromStdString(opened[0]), QUrl::fromLocalFile(file).toString());
  EXPECT_EQ(label(about, "about-link-error"), "Could not open the licences. They are in " + file);
  grab(about, "about-licences-failed");
  about->close();
}

// The last check found 2.1.0, the version already running, so a failed update to 2.3.0 leaves no
// newer release to download by hand.
TEST_F(UpdateViews, AFailureWithNothingNewerOffersOnlyARetry) {
  auto& u = make(upd::CheckState{1, upd::Release{"2.1.0", "u", {}, true}, {}});
  auto* about = dialogs::about::open_about(&window, "2.1.0");
  u.apply_event(upd::pipeline::Failed{"2.3.0", "x"}, u.generation());
  settle();
  EXPECT_NE(find(about, "about-retry"), nullptr);
  EXPECT_EQ(find(about, "about-download"), nullptr);
  about->close();
}

}  // namespace
