/*
 * Draws the empty-list view for the Favorites, Internet, Masters and History tabs, the open key
 * form and two tabs of the bottom panel, and saves each as a PNG. Before the pictures of the four
 * tabs, the object name of the state widget is checked, so a picture cannot show the wrong case
 * under a given name. save() also rejects a picture that is nearly blank.
 */
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTest>

#include "browser_fixture.h"
#include "kit/empty_state/empty_state.h"
#include "panels/bottom/bottom_panel.h"
#include "panels/list_empty/list_empty_view.h"

namespace {

using panels::list_empty::Feeds;
using panels::list_empty::KeyStatus;
using panels::list_empty::ListEmptyView;
using panels::list_empty::SteamFacts;
using state::browser::SourceTab;

// Offscreen pictures of the empty-list view of every source and of the bottom panel, in
// "screenshots" beside the test binary.
class Screenshots : public list_empty_test::BrowserWindowTest {
 protected:
  // mkpath() also succeeds when the folder exists, so each save can call this.
  static QString folder() {
    const QString path = QCoreApplication::applicationDirPath() + "/screenshots";
    QDir().mkpath(path);
    return path;
  }
  // Saves the widget's picture; it must show more than its background.
  static void save(QWidget* widget, const QString& name) {
    const QImage image = widget->grab().toImage();
    ASSERT_FALSE(image.isNull()) << name.toStdString();
    // Samples every second pixel in both directions and counts those with a gray value above 160
    // of 255. At one pixel per unit, an 800 by 420 view gives 400 x 210 = 84000 samples, of which
    // more than 20 must be bright; this relies on light text over a dark background.
    int bright = 0;
    for (int y = 0; y < image.height(); y += 2) {
      for (int x = 0; x < image.width(); x += 2) bright += qGray(image.pixel(x, y)) > 160;
    }
    EXPECT_GT(bright, 20) << name.toStdString();
    EXPECT_TRUE(image.save(folder() + "/" + name + ".png")) << name.toStdString();
  }
  void show(SourceTab source) {
    browser->set_active(source);
    auto& list = browser->list(source);
    // Waits until the fetch has ended, or the view could still show its loading case.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.loaded() && !list.fetching(); }));
    settle();
  }
};

TEST_F(Screenshots, EmptyListOfEverySourceAndTheBottomPanel) {
  Feeds feeds;
  // The feeds fix the facts: a missing key gives the Internet tab its key case, and one master
  // error gives the Masters tab its failed case.
  feeds.steam = [] { return SteamFacts{KeyStatus::Missing, false, 730, 10000, false}; };
  feeds.master_errors = [] { return std::vector<std::string>{"Valve: no answer within 5 s"}; };
  auto* view = new ListEmptyView(browser.get(), nullptr, {}, feeds, &window);
  view->setGeometry(0, 0, 800, 420);
  view->show();
  settle();
  ASSERT_EQ(view->state_widget()->objectName(), "empty-favorites");
  save(view, "list-empty-favorites");
  show(SourceTab::Internet);
  ASSERT_EQ(view->state_widget()->objectName(), "empty-steam-key");
  save(view, "list-empty-internet");
  view->open_key_form();
  settle();
  save(view, "list-empty-internet-key-form");
  show(SourceTab::Masters);
  ASSERT_EQ(view->state_widget()->objectName(), "empty-masters-failed");
  save(view, "list-empty-masters");
  show(SourceTab::History);
  ASSERT_EQ(view->state_widget()->objectName(), "empty-history");
  save(view, "list-empty-history");
  // The bottom panel is placed over the same corner of the window, so the view is removed first.
  delete view;

  auto* panel =
      new panels::bottom::BottomPanel(panels::bottom::Tab::Players, browser.get(), {}, &window);
  panel->setGeometry(0, 0, 800, 260);
  panel->show();
  settle();
  save(panel, "bottom-panel-players");
  panel->set_tab(panels::bottom::Tab::Console);
  settle();
  save(panel, "bottom-panel-rcon");
}

}  // namespace
