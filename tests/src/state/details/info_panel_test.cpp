/*
 * Tests the information pane from the content it computes down to the pixels it draws. The tests
 * put answers straight into the favourites list, notify the browser and let the event loop settle,
 * then compare the pane's content with its widgets. The pane shows an empty state, one server or a
 * summary of several, and on a move between servers it reuses the widgets on show. Buttons report
 * back as table events, links as actions sent up the widget chain. Screenshots are saved beside
 * the test program for people to look at and are not compared.
 */
#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QUrl>

#include "details_fixture.h"
#include "keys/actions.h"
#include "kit/button/button.h"
#include "kit/empty_state/empty_state.h"
#include "kit/label/label.h"
#include "kit/scrollbar/scrollbar.h"
#include "panels/info/info_panel.h"
#include "panels/info/widgets.h"
#include "panels/players/status_line.h"
#include "panels/server_table/icons.h"
#include "services/game_icons/cache.h"
#include "services/services.h"
#include "support/eventually.h"
#include "ui/action.h"

namespace {

using details_test::DetailsTest;
using panels::info::InfoContent;
using panels::info::InfoPanel;
using panels::info::InfoRow;
using panels::info::Line;
using panels::server_table::TableEvent;

// Receives the "steam" links the panel opens.
class UrlSink : public QObject {
  Q_OBJECT
 public:
  std::vector<QUrl> urls;
 public Q_SLOTS:
  // Qt calls this slot by its name, "open", with the link as its one argument, so both must stay
  // as they are. The moc include at the end of the file supplies the data for that call.
  void open(const QUrl& url) { urls.push_back(url); }
};

// Fails when the picture cannot be written; what it shows is not checked.
void save(QWidget* widget, const QString& name) {
  const QString path = QCoreApplication::applicationDirPath() + "/screenshots";
  QDir().mkpath(path);
  EXPECT_TRUE(widget->grab().toImage().save(path + "/" + name + ".png"));
}

// Gives the first line with this label, or null when the content has none. The pointer leads into
// the blocks of the given content and must not outlive it.
const Line* find_line(const InfoContent& c, const std::string& label) {
  for (const auto& b : c.blocks)
    if (auto* l = std::get_if<Line>(&b); l && l->label == label) return l;
  return nullptr;
}

// Starts each test with three favourites in three states: row 0 answered twice, row 1 failed, row
// 2 not answered yet. Nothing is selected, and the events of the pane are collected in order.
class InfoTest : public DetailsTest {
 protected:
  void SetUp() override {
    DetailsTest::SetUp();
    open({{"192.0.2.20:27015"}, {"192.0.2.21:27015"}, {"192.0.2.22:27015"}});
    auto& fav = browser->list(state::browser::SourceTab::Favorites);
    // The instant round answered every row; fresh live states, then these answers.
    auto& list = fav.list();
    // Rebuilds the list with the same entries, countries and sorting but empty live states, so the
    // history holds just the answers given below.
    list = model::list::ServerList::from_parts(
        list.entries(), std::vector<model::server::Live>(list.entries().size()), list.countries(),
        list.descending(), list.sort_key(), lookup);
    // Two pings give the row a history: the latest is 79.6 and the mean is (71.4 + 79.6) / 2 =
    // 75.5.
    answer(0, 71.4);
    answer(0, 79.6);
    const std::vector<model::list::IdResult> failed = {
        {list.entries()[1].id, model::server::QueryResult(std::string("no response from server"))}};
    list.apply(failed, 1, lookup);
    // Drops any selection, so the pane starts with its empty state.
    model::list::SelectionForTests::reset(list);
    fav.notify();
    panel = new InfoPanel(browser.get(), nullptr, &window);
    panel->setGeometry(0, 0, 380, 600);
    panel->show();
    panel->events().subscribe(&window, [this](const TableEvent& e) { events.push_back(e); });
    settle();
  }
  // Applies an answer to one row without any network. It does not notify, so a test that calls it
  // later has to call notify() on the list before the pane can show the change.
  void answer(std::size_t row, double ping, std::string name = "Answered", std::uint8_t players = 5,
              std::string version = "1.1.2.7") {
    auto& fav = browser->list(state::browser::SourceTab::Favorites);
    qlm_core::a2s::ServerInfo info;
    info.name = std::move(name);
    info.map = "de_nuke";
    info.game = "Counter-Strike";
    info.app_id = 10;
    info.folder = "cstrike";
    info.version = std::move(version);
    info.environment = "windows";
    info.players = players;
    info.max_players = 20;
    info.vac = true;
    std::vector<model::list::IdResult> results{
        {fav.list().entries()[row].id, qlm_core::a2s::InfoAnswer{info, ping}}};
    fav.list().apply(results, 1, lookup);
  }
  template <typename T>
  T* child(const char* id) {
    // Null when no widget of this type has the name; the tests use that to check that a button is
    // absent.
    return panel->findChild<T*>(id);
  }
  void click(QWidget* w) {
    // A failed assertion leaves only this helper, and the calling test goes on.
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    settle();
  }

  model::list::CountryLookup lookup;
  InfoPanel* panel = nullptr;
  std::vector<TableEvent> events;
};

TEST_F(InfoTest, EmptyStateWithTheKeyHint) {
  ASSERT_NE(panel->empty_state_widget(), nullptr);
  EXPECT_EQ(panel->empty_state_widget()->objectName(), "info-empty");
  // The hint is part of the computed content, so it can be compared without reading any widget.
  EXPECT_EQ(panel->content().empty_hint, "↑ ↓ select · Enter shows players · Ctrl+F filters");
  save(panel, "info-empty");
}

TEST_F(InfoTest, SingleServerRowsColoursAndLinks) {
  select("192.0.2.20:27015");
  settle();
  ASSERT_EQ(panel->content().kind, InfoContent::Kind::Single);
  ASSERT_NE(panel->body(), nullptr);
  const Line* latency = find_line(panel->content(), "Latency");
  ASSERT_NE(latency, nullptr);
  // The latest ping of 79.6 is rounded to 80 and the mean of 75.5 to 76. The colour is taken from
  // the ping before rounding, so the text says 80 while the line is still green.
  EXPECT_EQ(latency->pieces[0].text, "80 ms, Ø76");
  EXPECT_EQ(latency->pieces[0].colour, panels::info::kGreen);  // 79.6 is below 80
  EXPECT_EQ(find_line(panel->content(), "Version")->pieces[0].text, "1.1.2.7 (Windows)");
  // Folder and AppID come from the answer; a server that has not answered shows the engine's name
  // alone.
  EXPECT_EQ(find_line(panel->content(), "Engine")->pieces[0].text, "Source (cstrike, AppID 10)");
  EXPECT_EQ(find_line(panel->content(), "AntiCheat")->pieces[0].text, "VAC");
  EXPECT_EQ(find_line(panel->content(), "Players")->pieces.size(), 1u);
  EXPECT_EQ(find_line(panel->content(), "Error"), nullptr);
  // The links dispatch their actions to whoever handles them up the chain.
  std::vector<std::string> opened;
  // The handlers sit on the window, above the pane, so a click counts only when its action travels
  // up the chain.
  ui::on_action<keys::OpenLatencyHistory>(&window, [&] { opened.push_back("latency"); });
  ui::on_action<keys::OpenTraceroute>(&window, [&] { opened.push_back("traceroute"); });
  ui::on_action<keys::OpenMapHistory>(&window, [&] { opened.push_back("maps"); });
  click(child<QWidget>("link-latency"));
  click(child<QWidget>("link-traceroute"));
  click(child<QWidget>("link-maps"));
  EXPECT_EQ(opened, (std::vector<std::string>{"latency", "traceroute", "maps"}));
  save(panel, "info-single");

  // Buttons: copy, edit and remove (favourites) as events; connect opens the Steam link.
  click(child<QWidget>("copy-address"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "192.0.2.20:27015");
  click(child<QWidget>("edit-server"));
  click(child<QWidget>("remove-server"));
  // Copying works on the clipboard directly and sends no event, so edit and remove are the only
  // two.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(std::get<panels::server_table::Edit>(events[0]).id, "source:192.0.2.20:27015");
  EXPECT_EQ(std::get<panels::server_table::Remove>(events[1]).ids,
            std::vector<std::string>{"source:192.0.2.20:27015"});
  // The server is already a favourite, so the button to add it is not built.
  EXPECT_EQ(child<QWidget>("add-favorite"), nullptr);
  UrlSink sink;
  // Sends steam links to the sink while the button is clicked; otherwise Qt would pass the link to
  // the desktop. It is unset right after the click so that later links do not end up in the sink.
  QDesktopServices::setUrlHandler("steam", &sink, "open");
  click(child<QWidget>("connect-server"));
  QDesktopServices::unsetUrlHandler("steam");
  ASSERT_EQ(sink.urls.size(), 1u);
  EXPECT_EQ(sink.urls[0].toString(), "steam://connect/192.0.2.20:27015");
}

// Moving between two answered servers changes the values in the elements on show; the
// panel then looks exactly like one built for the second server.
TEST_F(InfoTest, AnotherServerOfTheSameShapeIsShownInPlace) {
  auto& fav = browser->list(state::browser::SourceTab::Favorites);
  // A ping of 180 is past the limit of 150 and gives red, so colour, text and length all differ
  // from row 0 while the set of rows stays the same.
  answer(2, 180.0, "Second server with a longer name", 17);
  fav.notify();
  select("192.0.2.20:27015");
  settle();
  // The addresses of the body and of one row are kept, because the same addresses afterwards prove
  // that the widgets were reused and not rebuilt.
  QWidget* body = panel->body();
  auto* name_row = panel->findChild<InfoRow*>("info-row-server name");
  ASSERT_NE(name_row, nullptr);
  select("192.0.2.22:27015");
  settle();
  EXPECT_EQ(panel->body(), body);
  EXPECT_EQ(panel->findChild<InfoRow*>("info-row-server name"), name_row);
  EXPECT_EQ(find_line(panel->content(), "Server Name")->pieces[0].text,
            "Second server with a longer name");
  EXPECT_EQ(find_line(panel->content(), "Latency")->pieces[0].colour, panels::info::kRed);

  // This pane sees the second server first, so it carries nothing over from an earlier one and
  // serves as the model for the comparison.
  InfoPanel fresh(browser.get(), nullptr, &window);
  fresh.setGeometry(panel->geometry());
  fresh.show();
  settle();
  ASSERT_NE(fresh.body(), body);
  EXPECT_EQ(fresh.content(), panel->content());
  // The pixel comparison catches what equal content cannot, such as an old colour or size left on
  // a reused widget. It needs both panes to have the same geometry.
  EXPECT_EQ(panel->grab().toImage(), fresh.grab().toImage());

  // A group adds a row: it is built on its own, in its place.
  const model::list::MetaUpdate group{fav.list().entries()[2].id, "", "Clan", ""};
  // The span covers the one update; a single object serves as a list of length one.
  fav.update_metas(std::span(&group, 1));
  fav.notify();
  settle();
  EXPECT_EQ(panel->body(), body);
  EXPECT_NE(panel->findChild<InfoRow*>("info-row-group"), nullptr);
  InfoPanel grouped(browser.get(), nullptr, &window);
  grouped.setGeometry(panel->geometry());
  grouped.show();
  settle();
  EXPECT_EQ(panel->grab().toImage(), grouped.grab().toImage());
  const auto names = [](QWidget* w) {
    QStringList out;
    for (auto* child : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      // Hidden rows are left out, since a replaced row can stay among the children until it is
      // deleted.
      if (child->isVisible()) out << child->objectName();
    }
    return out;
  };
  // Also compares the order of the children, so a new row that looks right but was added at the
  // end would fail.
  EXPECT_EQ(names(panel->body()), names(grouped.body()));
  grouped.hide();

  // A failed server has an error row and no history: fewer rows, still in place.
  select("192.0.2.21:27015");
  settle();
  EXPECT_EQ(panel->body(), body);
  auto* gone = panel->findChild<InfoRow*>("info-row-group");
  // The row may be deleted already or merely hidden; both count as gone.
  EXPECT_TRUE(!gone || !gone->isVisible());
  ASSERT_NE(find_line(panel->content(), "Error"), nullptr);
  EXPECT_NE(panel->findChild<InfoRow*>("info-row-error"), nullptr);
  fresh.hide();
}

TEST_F(InfoTest, FailedServerKeepsNothingAndShowsTheError) {
  select("192.0.2.21:27015");
  settle();
  const auto& c = panel->content();
  EXPECT_EQ(find_line(c, "Latency")->pieces[0].text, "—");
  // Without an answer there is no name, so the address takes its place, dimmed to show that it is
  // a substitute.
  EXPECT_EQ(find_line(c, "Server Name")->pieces[0].text, "192.0.2.21:27015");
  EXPECT_EQ(find_line(c, "Server Name")->pieces[0].colour, panels::info::kDim);
  EXPECT_EQ(find_line(c, "Engine")->pieces[0].text, "Source");
  ASSERT_NE(find_line(c, "Error"), nullptr);
  EXPECT_EQ(find_line(c, "Error")->pieces[0].text, "no response from server");
  EXPECT_EQ(find_line(c, "Error")->pieces[0].colour, panels::info::kRed);
}

TEST_F(InfoTest, SelectionSummaryAndBulkRemove) {
  auto& fav = browser->list(state::browser::SourceTab::Favorites);
  auto& list = fav.list();
  list.select_all_visible();
  // Moves the focus to the first row while all three stay selected, and the pane has to keep to
  // the summary.
  list.focus_entry(0);
  fav.notify();
  settle();
  ASSERT_EQ(panel->content().kind, InfoContent::Kind::Summary);
  EXPECT_EQ(panel->body()->objectName(), "info-selection");
  EXPECT_EQ(find_line(panel->content(), "Status")->pieces[0].text,
            "1 online, 1 offline, 1 not answered yet");
  // Only row 0 has answered, so its 5 players and 20 slots are the whole sum; the other two rows
  // add nothing.
  EXPECT_EQ(find_line(panel->content(), "Players")->pieces[0].text, "5 / 20 slots");
  EXPECT_EQ(child<QWidget>("add-favorites-bulk"), nullptr);  // already the favourites
  auto* remove = child<kit::button::Button>("remove-servers-bulk");
  ASSERT_NE(remove, nullptr);
  EXPECT_EQ(remove->caption(), QString("Remove 3…"));
  // Remove sits at the right end.
  EXPECT_GT(remove->geometry().right(), child<QWidget>("check-listing-bulk")->geometry().right());
  save(panel, "info-selection");
  click(remove);
  ASSERT_EQ(events.size(), 1u);
  // The ids follow the order of the list, and the event carries all of them at once.
  EXPECT_EQ(std::get<panels::server_table::Remove>(events[0]).ids,
            (std::vector<std::string>{"source:192.0.2.20:27015", "source:192.0.2.21:27015",
                                      "source:192.0.2.22:27015"}));
  click(child<QWidget>("copy-addresses-bulk"));
  // One address a line, with no line break after the last.
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            "192.0.2.20:27015\n192.0.2.21:27015\n192.0.2.22:27015");
  // Back to one row: the single view.
  select("192.0.2.22:27015");
  settle();
  EXPECT_EQ(panel->content().kind, InfoContent::Kind::Single);
}

// Every value element shows its whole text inside the row, and none covers another: long
// values wrap and links go on in a second line, at the pane's widths of the default window
// (1360 px) and of a window 1000 px wide.
TEST_F(InfoTest, LongValuesWrapAndLinksNeverCoverThem) {
  auto& fav = browser->list(state::browser::SourceTab::Favorites);
  answer(2, 71.4, "A server whose name is much longer than the pane is wide, with more words");
  // An error text far wider than the pane, to make the value in the Error row wrap.
  const std::vector<model::list::IdResult> failed = {
      {fav.list().entries()[1].id,
       model::server::QueryResult(
           std::string("network error: SocketConnect: Network is unreachable (os error 101)"))}};
  fav.list().apply(failed, 1, lookup);
  fav.notify();
  for (const char* address : {"192.0.2.21:27015", "192.0.2.22:27015"}) {
    select(address);
    for (int width : {380, 280}) {
      panel->setGeometry(0, 0, width, 560);
      settle();
      ASSERT_NE(panel->body(), nullptr);
      for (auto* row : panel->body()->findChildren<InfoRow*>()) {
        // Rows that were replaced or are not needed for this server may still exist, hidden, with
        // old sizes.
        if (!row->isVisible()) continue;
        std::vector<QRect> taken;
        for (auto* value : row->findChildren<QWidget*>()) {
          // The flow is the container of the values, so its rectangle would overlap each of them;
          // the label is not a value.
          if (!value->isVisible() || value->objectName() == "info-label" ||
              qobject_cast<panels::info::ValueFlow*>(value)) {
            continue;
          }
          // Brings nested values into the coordinates of the row, because their own positions are
          // relative to different parents.
          const QRect r(value->mapTo(row, QPoint(0, 0)), value->size());
          const std::string what =
              row->label().toStdString() + " at " + std::to_string(width) + " px";
          // The whole text has room: in its lines when it wraps, on one line otherwise.
          if (value->hasHeightForWidth()) {
            // The height that the text needs at its present width has to fit the height it was
            // given, or the last line would be cut off.
            EXPECT_LE(value->heightForWidth(r.width()), r.height()) << what;
          } else if (value->sizeHint().isValid()) {
            EXPECT_LE(value->sizeHint().width(), r.width()) << what;
          }
          // At least 12 px stay free at the right edge. QRect counts its last pixel as inside, so
          // right() is left + width - 1.
          EXPECT_LE(r.right(), row->width() - 12) << what;
          EXPECT_LE(r.bottom(), row->height() - 1) << what;
          // Each value is compared with those before it in the row, so every pair is checked once.
          for (const QRect& other : taken) EXPECT_FALSE(other.intersects(r)) << what;
          taken.push_back(r);
        }
      }
      save(panel,
           QStringLiteral("info-wrapped-%1-%2").arg(QString(address).replace(':', '-')).arg(width));
    }
  }
}

// The pane scrolls with the kit's overlay scrollbar, never the stock one.
TEST_F(InfoTest, ScrollsWithTheKitScrollbar) {
  select("192.0.2.20:27015");
  // 200 px is too low for the rows of one server, so there is something to scroll.
  panel->setGeometry(0, 0, 380, 200);
  settle();
  ASSERT_NE(panel->scrollbar(), nullptr);
  // The stock bar is switched off but still holds the scroll position, which is why its value is
  // read after the drag.
  EXPECT_EQ(panel->scroll_area()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_TRUE(panel->scrollbar()->isVisible());
  EXPECT_EQ(panel->scrollbar()->objectName(), "info-scrollbar");
  // A drag on the thumb scrolls the pane.
  const QPoint thumb = panel->scrollbar()->thumb_rect().center().toPoint();
  // The mouse goes down on the middle of the thumb and not on the track, and then moves 60 px
  // down.
  QTest::mousePress(panel->scrollbar(), Qt::LeftButton, {}, thumb);
  QTest::mouseMove(panel->scrollbar(), thumb + QPoint(0, 60));
  QTest::mouseRelease(panel->scrollbar(), Qt::LeftButton, {}, thumb + QPoint(0, 60));
  settle();
  EXPECT_GT(panel->scroll_area()->verticalScrollBar()->value(), 0);
  save(panel, "info-scrolled");
  // Tall enough: no scrollbar.
  panel->setGeometry(0, 0, 380, 1000);
  settle();
  EXPECT_FALSE(panel->scrollbar()->isVisible());
}

// The Game row draws the game icon once the icon cache has it; the drain of new icons
// renders the panel again, which asks the cache.
TEST_F(InfoTest, GameRowDrawsTheGameIconFromTheCache) {
  // A plain colour makes the drawn icon easy to recognise in a screenshot.
  QImage red(32, 32, QImage::Format_RGB32);
  red.fill(QColor(220, 30, 30));
  const std::string file = dir.path().string() + "/10-icon.jpg";
  ASSERT_TRUE(red.save(QString::fromStdString(file)));
  // The picture is read on the installed hub's blocking pool.
  services::ServicesGlobal::set(hub);
  // Takes the hub out again even when an assertion ends the test early. It is declared before the
  // icons and the pane, so it is destroyed after them and the hub stays installed while they
  // exist.
  struct Restore {
    ~Restore() { services::ServicesGlobal::reset(); }
  } restore;
  auto icons = std::make_shared<icons::Icons>();
  icons->game_icons = services::game_icons::GameIcons::empty();
  InfoPanel with_icons(browser.get(), icons, &window);
  with_icons.setGeometry(0, 0, 380, 600);
  with_icons.show();
  select("192.0.2.20:27015");
  settle();
  // The cache knows nothing about AppID 10 yet, so the row has no icon element at all.
  EXPECT_EQ(with_icons.findChild<QWidget*>("info-game-icon"), nullptr);
  icons->game_icons->insert(10, file);
  // Adding a file to the cache does not reach the pane by itself; rendering is what makes it ask
  // again.
  with_icons.render();
  settle();
  auto* icon = with_icons.findChild<QWidget*>("info-game-icon");
  ASSERT_NE(icon, nullptr);
  EXPECT_TRUE(icon->isVisible());
  EXPECT_EQ(icon->size(), QSize(16, 16));
  // The row was built again in its place; the old one is on its way out.
  InfoRow* game = nullptr;
  // Two rows can have this name for a moment, the new one and the hidden one it replaced, so the
  // visible one is picked.
  for (auto* row : with_icons.findChildren<InfoRow*>("info-row-game")) {
    if (row->isVisible()) game = row;
  }
  ASSERT_NE(game, nullptr);
  EXPECT_TRUE(game->isAncestorOf(icon));
  // Pictures are kept by file and size in device pixels: 16 x 16 on a plain screen, 32 x 32 at a
  // ratio of 2.
  const QSize pixels = (QSizeF(16, 16) * icon->devicePixelRatioF()).toSize();
  // The file is read in the background, so the test waits until the scaled picture is there; a
  // grab before that could miss it.
  ASSERT_TRUE(
      eventually([&] { return !panels::server_table::kept_picture(file, pixels).isNull(); }));
  const QImage shot = with_icons.grab().toImage();
  const QPoint centre = icon->mapTo(&with_icons, QPoint(8, 8));
  // The grabbed image is measured in device pixels, so the point is scaled by the image's own
  // ratio.
  const QColor drawn = shot.pixelColor(centre * shot.devicePixelRatio());
  // The fill was (220, 30, 30). The limits are loose because JPEG and scaling shift colours a
  // little.
  EXPECT_GT(drawn.red(), 180);
  EXPECT_LT(drawn.green(), 80);
  save(&with_icons, "info-game-icon");
}

// A server that sends no version shows a dash before its system, not a blank.
TEST_F(InfoTest, VersionWithoutTheServersVersion) {
  answer(2, 71.4, "No version", 5, "");
  browser->list(state::browser::SourceTab::Favorites).notify();
  select("192.0.2.22:27015");
  settle();
  // The system comes from a separate field of the answer, so it is still known and stays in
  // brackets.
  EXPECT_EQ(find_line(panel->content(), "Version")->pieces[0].text, "— (Windows)");
}

TEST(InfoValues, PingColoursRoundingBarsAndValueCell) {
  // Each limit belongs to the slower colour: 80 is already amber and 150 already red.
  EXPECT_EQ(panels::info::ping_colour(79.9), panels::info::kGreen);
  EXPECT_EQ(panels::info::ping_colour(80), panels::info::kAmber);
  EXPECT_EQ(panels::info::ping_colour(149.9), panels::info::kAmber);
  EXPECT_EQ(panels::info::ping_colour(150), panels::info::kRed);
  EXPECT_EQ(panels::info::rounded(75.5), "76");
  // Halves round away from zero, so 75.5 becomes 76 and -0.5 becomes -1.
  EXPECT_EQ(panels::info::rounded(-0.5), "-1");
  // Full height is 22 px: 50 of 100 gives 11, and 1 of 100 is raised to the minimum share of 5 %,
  // which is 1.1 px. A value above the scale, 64 of 32, stops at 22.
  EXPECT_DOUBLE_EQ(panels::info::bar_height(50, 100), 11);
  EXPECT_DOUBLE_EQ(panels::info::bar_height(1, 100), 22 * 0.05);
  EXPECT_DOUBLE_EQ(panels::info::bar_height(64, 32), 22);
  EXPECT_DOUBLE_EQ(panels::info::bar_height(0.5, 0.2), 11);  // a scale below 1 counts as 1
  // The number holds red, green, blue and alpha, with alpha in the lowest byte. 0xA1 is 161, and
  // 161 / 255 gives the lightness of about 0.63 expected below.
  const QColor grey = panels::info::colour_of(0xA1A1A1FF);
  EXPECT_EQ(grey.spec(), QColor::Hsl);
  EXPECT_EQ(grey.hslSaturation(), 0);
  EXPECT_NEAR(grey.lightnessF(), 0.63, 0.01);
  EXPECT_EQ(grey.alpha(), 255);
}

}  // namespace

#include "info_panel_test.moc"
