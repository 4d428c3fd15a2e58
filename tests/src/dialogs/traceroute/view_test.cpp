/*
 * Drives the traceroute dialog in a real window: a test opens it, pumps the event loop until the
 * trace reaches a phase, then reads texts, focus, geometry and accessibility from the view. A
 * local HTTP server answers the looking-glass check, and a shell script written by the test
 * usually plays the system's traceroute. Some tests instead push snapshots straight into the
 * dialog's state while the script sleeps, so the real run doesn't finish under them. Results
 * arrive through the event loop, so a check on a later state has to follow pump_until or settle.
 * Screenshots are saved beside the test binary and compared with nothing.
 */
#include <signal.h>
#include <sys/stat.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>

#include <QThread>

#include <QScrollArea>
#include "app/links.h"
#include "core/runtime/runtime.h"

#include "dialogs/traceroute/hop_row.h"
#include "dialogs/traceroute/style.h"
#include "dialogs/traceroute/traceroute_view.h"
#include "fakes/http_server.h"
#include "fakes/temp_folder.h"
#include "icons/icons.h"
#include "kit/button/button.h"
#include "kit/scrollbar/scrollbar.h"
#include "src/services/traceroute/support.h"
#include "support/kit_fixture.h"

namespace {

using namespace dialogs::traceroute;
using namespace std::chrono_literals;
namespace tr = services::traceroute;
using asio::ip::make_address;

fakes::HttpReply reply(int status) {
  fakes::HttpReply r;
  r.status = status;
  return r;
}

// Returns false when the limit passes first. Tests that expect nothing to happen ignore the result
// and use the call as a timed wait.
template <typename F>
bool pump_until(F done, std::chrono::milliseconds limit = 10s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    // processEvents returns at once when nothing is pending, so the short sleep below keeps the
    // loop from using a whole core.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return true;
}

// Source holds a bare pointer to the runtime, so the dialog must go before the fixture's members
// do; TearDown sees to that by deleting the view first.
class TracerouteViewTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    window.resize(1000, 900);
    host = new QWidget(&window);
    host->setGeometry(window.rect());
    host->show();
  }
  // A test may have deleted the view itself. The QPointer is null by then, and deleting null does
  // nothing.
  void TearDown() override {
    delete view;
    delete host;
  }

  // A stand-in for the system tool.
  std::string tool(const std::string& body) {
    // Every script is written under the same name, so a test works with one at a time.
    tools.write("traceroute", "#!/bin/sh\n" + body);
    // Without the execute bit the dialog couldn't start the script.
    const auto path = (tools / "traceroute").string();
    ::chmod(path.c_str(), 0755);
    return path;
  }

  // Forcing the fallback keeps the built-in engine out, so most tests need no right to open ping
  // sockets. Without a program, a script that prints nothing and succeeds is used. The version
  // shows up again in the report and in the User-Agent header.
  Source source(const std::string& program = {}) {
    Source s;
    s.runtime = &runtime;
    s.version = "9.9";
    s.status_base = "http://127.0.0.1:" + std::to_string(status.port());
    s.trace.force_fallback = true;
    s.trace.fallback = tr::Command{program.empty() ? tool("exit 0\n") : program, {}};
    return s;
  }

  // view holds only the latest dialog, so a test that opens a second one deletes the first. settle
  // pumps events, which means a quick lookup or script may already have made progress when this
  // returns.
  TracerouteView& open(Target target, Source s) {
    view = open_traceroute(host, std::move(target), icons, std::move(s));
    view->events().subscribe(host, [this](const dialogs::DialogEvent&) { ++closes; });
    settle();
    return *view;
  }

  // A failed ASSERT here leaves only this helper: the test is marked as failed but carries on.
  void shot(const QString& name) {
    settle();
    const QString folder = QCoreApplication::applicationDirPath() + "/screenshots";
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(view->panel()->grab().toImage().save(folder + "/traceroute-" + name + ".png"));
  }

  // Declared first and therefore destroyed last, after the server and the folder.
  qlm_core::runtime::Runtime runtime;
  fakes::HttpServer status;
  fakes::TempFolder tools;
  std::shared_ptr<const icons::Icons> icons = std::make_shared<icons::Icons>(
      icons::Icons::load_from(std::filesystem::path(TARVIK_SOURCE_DIR) / "assets"));
  QWidget* host = nullptr;
  QPointer<TracerouteView> view;
  int closes = 0;
};

// The third field of the target marks a demo row. It gets its final red text without any lookup,
// and copying is disabled because there is no run to report.
TEST_F(TracerouteViewTest, DemoRowIsNotTracedButStillChecksTheLookingGlass) {
  status.on(kLookingGlassPath, reply(204));
  auto& v = open({"demo.example:27015", "Demo server 7", true}, source());
  EXPECT_EQ(v.status_text(), "Demo servers can't be traced.");
  EXPECT_EQ(v.status_colour(), style::colour(colours::kRed));
  EXPECT_TRUE(v.copy_button()->disabled());
  EXPECT_EQ(v.again_button()->caption(), "Run again");
  EXPECT_TRUE(v.close_button()->hasFocus());
  ASSERT_TRUE(pump_until([&] { return v.state().looking_glass(); }));
  settle();
  EXPECT_TRUE(v.remote_button()->isVisible());
  const auto requests = status.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("user-agent"), "Tarvik/9.9");
  shot("demo");
  // Running again must not start a trace for a demo row either, so the text stays the same.
  QTest::mouseClick(v.again_button(), Qt::LeftButton);
  EXPECT_EQ(v.status_text(), "Demo servers can't be traced.");
}

TEST_F(TracerouteViewTest, LookingGlassOnlyForSuccess) {
  struct Case {
    int status;
    bool shown;
  } cases[] = {{204, true}, {404, false}, {503, false}};
  for (const auto& c : cases) {
    status.on(kLookingGlassPath, reply(c.status));
    auto& v = open({"demo.example:27015", "", true}, source());
    // For 404 and 503 this runs the full two seconds and its result is ignored: the flag staying
    // false all that time is what the case checks. For 204 it ends as soon as the flag is set.
    pump_until([&] { return status.requests().size() > 0 && v.state().looking_glass(); }, 2s);
    settle();
    EXPECT_EQ(v.state().looking_glass(), c.shown) << c.status;
    const auto order = v.focus_order();
    // The fourth stop is the link to the looking glass. Close stays last either way.
    EXPECT_EQ(order.size(), c.shown ? 4u : 3u);
    EXPECT_EQ(order.back().widget(), v.close_button());
    delete view;
  }
  // Nothing listening.
  Source s = source();
  s.status_base = "http://127.0.0.1:9";
  auto& v = open({"demo.example:27015", "", true}, s);
  // The condition is never true, so this simply gives the refused connection 300 ms to be handled.
  pump_until([] { return false; }, 300ms);
  EXPECT_FALSE(v.state().looking_glass());
}

TEST_F(TracerouteViewTest, ButtonRowPacksToTheEndAndWraps) {
  status.on(kLookingGlassPath, reply(204));
  auto& v = open({"demo.example:27015", "", true}, source());
  ASSERT_TRUE(pump_until([&] { return v.state().looking_glass(); }));
  settle();
  auto* row = v.panel()->findChild<QWidget*>("traceroute-buttons");
  ASSERT_NE(row, nullptr);
  QWidget* const buttons[] = {v.remote_button(), v.copy_button(), v.again_button(),
                              v.close_button()};
  // One line, packed to the right end, 8 px apart, 4 px below the status line.
  for (auto* b : buttons) EXPECT_EQ(b->y(), 4);
  // QRect::right() is x + width - 1, hence the -1 here and the +1 in the next check.
  EXPECT_EQ(v.close_button()->geometry().right(), row->width() - 1);
  EXPECT_EQ(v.again_button()->geometry().right() + 1 + 8, v.close_button()->x());

  // Too narrow for one line: the buttons go on to more lines, each packed to the end.
  const int one_line = row->heightForWidth(row->width());
  // Room for the first two buttons, their 8 px gap and 8 px to spare. With widths of 120 and 100,
  // say, that is 236, where a third button would need another gap plus its own width.
  const int narrow = v.remote_button()->width() + v.copy_button()->width() + 8 + 8;
  EXPECT_GT(row->heightForWidth(narrow), one_line);
  row->resize(narrow, row->heightForWidth(narrow));
  EXPECT_EQ(v.copy_button()->y(), v.remote_button()->y());
  EXPECT_GT(v.again_button()->y(), v.copy_button()->y());
  // Copy ends the first line and Close the last, so both must touch the right edge.
  EXPECT_EQ(v.close_button()->geometry().right(), narrow - 1);
  EXPECT_EQ(v.copy_button()->geometry().right(), narrow - 1);
}

// The build's status service is asked by default; under the "example" domain it never
// answers, and the check ends quietly without the link.
TEST_F(TracerouteViewTest, TheBuildsStatusServiceIsAskedByDefault) {
  const std::string base = status_service();
  EXPECT_TRUE(base.starts_with("https://")) << base;
  EXPECT_EQ(Source::from_services().status_base, base);
  Source s = source();
  s.status_base = base;
  // The dialog object is used without a view. A demo target starts no trace, so the change waited
  // for below comes from the check, which therefore has to signal its end even when it fails.
  TracerouteDialog dialog({"demo.example:27015", "", true}, icons, s);
  int changes = 0;
  QObject::connect(&dialog, &TracerouteDialog::changed, [&] { ++changes; });
  ASSERT_TRUE(pump_until([&] { return changes > 0; }));
  EXPECT_FALSE(dialog.looking_glass());
}

// The .invalid domain is reserved and never resolves, so the lookup fails on any network.
TEST_F(TracerouteViewTest, UnresolvableHostFails) {
  auto& v = open({"no-such-host.invalid:27015", "Gone", false}, source());
  // The lookup can fail while opening pumps events; its texts are checked while it runs.
  if (v.state().run().phase.kind == Phase::Kind::LookingUp) {
    EXPECT_EQ(v.status_text(), QString("Looking up no-such-host.invalid:27015\u2026"));
    EXPECT_EQ(v.again_button()->caption(), QString("Tracing\u2026"));
    EXPECT_TRUE(v.again_button()->disabled());
    shot("looking-up");
  }
  ASSERT_TRUE(pump_until([&] { return v.state().run().phase.kind == Phase::Kind::Failed; }));
  settle();
  // Only the beginning is compared, because the cause after the colon is worded by the system.
  EXPECT_TRUE(v.status_text().startsWith("Couldn't look up no-such-host.invalid:27015: "))
      << v.status_text().toStdString();
  EXPECT_EQ(v.subtitle_text(), QString("no-such-host.invalid:27015 \u00b7 from this computer"));
  EXPECT_FALSE(v.again_button()->disabled());
  shot("lookup-failed");
}

// No probe can leave the computer (the tests' namespace has loopback only): the trace stops
// with the cause instead of a table of stars that blames the server. The address lies where
// no other test of the suite, sharing this namespace, adds a link or route.
TEST_F(TracerouteViewTest, NoRouteStopsWithTheCause) {
  // Without unprivileged ping sockets the engine can't run here, and the test would exercise the
  // fallback instead.
  if (!traceroute_test::allow_ping_sockets()) GTEST_SKIP() << "no unprivileged ICMP here";
  // The script fails on purpose: if the dialog wrongly fell back to it, the run would not end with
  // the network error expected below.
  Source s = source(tool("exit 1\n"));
  s.trace.force_fallback = false;
  auto& v = open({"198.19.254.1:27015", "Far", false}, std::move(s));
  // Waits for either ending, so a trace that wrongly completes fails on its text instead of using
  // up the two minutes.
  ASSERT_TRUE(pump_until(
      [&] {
        const auto kind = v.state().run().phase.kind;
        return kind == Phase::Kind::Failed || kind == Phase::Kind::Done;
      },
      120s));
  settle();
  EXPECT_EQ(v.status_text(), "The trace stopped: network unreachable");
  EXPECT_TRUE(v.rows().empty());
  EXPECT_FALSE(v.again_button()->disabled());
}

// The target is a numeric address, so no name server is involved, and it matches the script's last
// hop, which makes the trace count as reached.
TEST_F(TracerouteViewTest, SystemToolRunCopyAndRunAgain) {
  // The output mixes what the parser has to take: a heading that is no hop, a line with only
  // stars, and a time with a decimal comma. Hop 2 lost everything but has no address, so the
  // verdict still says "no loss".
  const auto program = tool(
      "echo 'traceroute to 127.0.0.1'\n"
      "echo ' 1  198.18.1.2  0.2 ms  0.3 ms'\n"
      "echo ' 2  * *'\n"
      "echo ' 3  127.0.0.1  1.5 ms  2,5 ms'\n");
  auto& v = open({"127.0.0.1:27015", "Local server", false}, source(program));
  ASSERT_TRUE(pump_until([&] { return v.state().run().phase.kind == Phase::Kind::Done; }));
  settle();
  EXPECT_EQ(v.rows().size(), 3u);
  EXPECT_EQ(
      v.subtitle_text(),
      QString("127.0.0.1:27015 \u00b7 from this computer \u00b7 one pass with the system tool"));
  EXPECT_EQ(v.status_text(), "Reached the server in 3 hops, no loss.");
  EXPECT_EQ(v.rows()[1]->texts().name, "no answer");
  EXPECT_EQ(v.rows()[0]->objectName(), "traceroute-hop-0");
  EXPECT_FALSE(v.copy_button()->disabled());
  // Three rows fit, so the list is exactly as tall as they are; ManyHopsScroll covers the upper
  // limit.
  EXPECT_EQ(v.hop_list()->height(), 3 * style::kTraceroute.row_height);
  shot("done-system-tool");

  QTest::mouseClick(v.copy_button(), Qt::LeftButton);
  EXPECT_EQ(v.copy_button()->caption(), "Copied");
  const QString report = QGuiApplication::clipboard()->text();
  EXPECT_TRUE(report.startsWith(
      "Traceroute to Local server (127.0.0.1:27015) from this computer, one pass, Tarvik 9.9\n"));
  EXPECT_TRUE(report.endsWith("Reached the server in 3 hops, no loss.\n"));

  // Everything from the last run must be gone right after the click, before any events are pumped.
  // The subtitle drops "one pass" too, since the method of the new run isn't known yet.
  QTest::mouseClick(v.again_button(), Qt::LeftButton);
  EXPECT_EQ(v.copy_button()->caption(), "Copy report");
  EXPECT_TRUE(v.rows().empty());
  EXPECT_TRUE(v.copy_button()->disabled());
  EXPECT_EQ(v.subtitle_text(), QString("127.0.0.1:27015 \u00b7 from this computer"));
  ASSERT_TRUE(pump_until([&] { return v.state().run().phase.kind == Phase::Kind::Done; }));
}

TEST_F(TracerouteViewTest, TabGoesThroughTheButtonsAndEscapeCloses) {
  auto& v = open({"127.0.0.1:27015", "Local", false},
                 source(tool("echo ' 1  127.0.0.1  0.2 ms  0.1 ms'\n")));
  // Run again is disabled while a trace runs, so the focus walk has to wait for the end.
  ASSERT_TRUE(pump_until([&] { return v.state().run().phase.kind == Phase::Kind::Done; }));
  settle();
  ASSERT_TRUE(v.close_button()->hasFocus());
  // Close is last in the order, so the first Tab wraps round to Run again. The looking-glass link
  // takes no part, as its check was given no successful reply.
  key(Qt::Key_Tab);
  EXPECT_TRUE(v.again_button()->hasFocus());
  key(Qt::Key_Tab);
  EXPECT_TRUE(v.copy_button()->hasFocus());
  key(Qt::Key_Tab);
  EXPECT_TRUE(v.close_button()->hasFocus());
  key(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(v.copy_button()->hasFocus());
  key(Qt::Key_Escape);
  settle();
  EXPECT_EQ(closes, 1);
}

// What the tool writes to stderr becomes the status text, and the hop it printed before failing
// stays in the table. A program that can't be found gets a message of its own.
TEST_F(TracerouteViewTest, ToolFailureAndMissingTool) {
  auto& v =
      open({"127.0.0.1:27015", "Local", false},
           source(tool("echo ' 1  198.18.1.2  0.2 ms  *'\necho 'network down' >&2\nexit 1\n")));
  ASSERT_TRUE(pump_until([&] { return v.state().run().phase.kind == Phase::Kind::Failed; }));
  settle();
  EXPECT_EQ(v.status_text(), "network down");
  EXPECT_EQ(v.rows().size(), 1u);
  shot("failed");
  delete view;
  auto& w = open({"127.0.0.1:27015", "Local", false}, source((tools / "absent").string()));
  ASSERT_TRUE(pump_until([&] { return w.state().run().phase.kind == Phase::Kind::Failed; }));
  EXPECT_EQ(w.status_text(), "The system's traceroute tool wasn't found.");
}

TEST_F(TracerouteViewTest, ClosingKillsTheRunningTool) {
  const auto pidfile = (tools / "pid").string();
  // $$ is the shell's process id, and exec turns that same process into sleep, so the id in the
  // file names the process that must die. The file is written before the hop is printed, so once
  // the row shows up it can be read.
  auto& v = open({"127.0.0.1:27015", "Local", false},
                 source(tool("echo $$ > " + pidfile +
                             "\necho ' 1  198.18.1.2  0.2 ms  0.1 ms'\n"
                             "exec sleep 30\n")));
  ASSERT_TRUE(pump_until([&] { return v.rows().size() == 1; }));
  settle();
  EXPECT_EQ(v.status_text(), "Tracing\u2026 1 of up to 30 hops");
  shot("tracing-system-tool");
  const pid_t pid = std::stoi(tools.read("pid"));
  QTest::mouseClick(v.close_button(), Qt::LeftButton);
  settle();
  EXPECT_EQ(closes, 1);
  // Signal 0 sends nothing and only asks whether the process exists. A killed child that hasn't
  // been reaped still exists, so -1 means it was both ended and waited for.
  EXPECT_EQ(::kill(pid, 0), -1);
}

// The engine's snapshots as the dialog draws them: names, AS links, a private router, stars.
TEST_F(TracerouteViewTest, EngineSnapshotsAndVerdict) {
  status.on(kLookingGlassPath, reply(200));
  auto& v = open({"game.example:27015", "A long server name that goes on and on", false},
                 source(tool("exec sleep 30\n")));
  // The lookup result is handed in directly, so the made-up host name needs no answer from a real
  // resolver. The last hop below uses the same address and so counts as the server.
  v.state().apply_lookup(std::variant<asio::ip::address, std::string>(make_address("198.18.3.2")));
  // Four kinds of row: a is a private router without loss, b answered 9 of 12 and so lost 25%, c
  // never answered, and d is the server with all 12 replies. b and d start as copies of a and keep
  // the values they don't override.
  tr::HopStats a;
  a.ttl = 1;
  a.addr = make_address("192.168.1.1");
  a.sent = a.received = 12;
  a.last = 0.8;
  a.avg = 0.9;
  a.best = 0.5;
  a.worst = 1.6;
  a.stddev = 0.3;
  tr::HopStats b = a;
  b.ttl = 2;
  b.addr = make_address("198.18.2.2");
  b.host = "r2.transit.example";
  b.asn = std::make_pair(std::string("64500"), std::string("Example Transit"));
  b.received = 9;
  b.avg = 92.4;
  b.worst = 140.2;
  tr::HopStats c;
  c.ttl = 3;
  c.sent = 12;
  tr::HopStats d = a;
  d.ttl = 4;
  d.addr = make_address("198.18.3.2");
  d.host = "game.example";
  d.asn = std::make_pair(std::string("64501"), std::string("Example Games"));
  d.avg = 151.0;
  d.last = 150.5;
  d.worst = 160.1;
  // The fields are the hops, the finished rounds and whether the system tool made the trace. Round
  // 0 already reads as "Round 1", because the first one is under way.
  v.state().apply(tr::Snapshot{{a, b}, 0, false});
  settle();
  EXPECT_EQ(v.status_text(), "Round 1 of 30\u2026");
  v.state().apply(tr::Snapshot{{a, b, c, d}, 12, false});
  settle();
  EXPECT_EQ(v.status_text(), "Round 12 of 30\u2026");
  EXPECT_EQ(v.subtitle_text(),
            QString("game.example:27015 (198.18.3.2) \u00b7 from this computer"));
  ASSERT_EQ(v.rows().size(), 4u);
  EXPECT_EQ(v.rows()[0]->texts().note, "private network");
  auto* link = v.rows()[1]->as_link();
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->objectName(), "traceroute-as-1");
  EXPECT_EQ(link->accessible_name(), "AS64500 on bgp.tools");
  std::string opened;
  // The opener refers to the local string, so it is reset further down, before that string goes
  // out of scope.
  app::set_link_opener([&](const std::string& url) {
    opened = url;
    return true;
  });
  QTest::mouseClick(link, Qt::LeftButton);
  EXPECT_EQ(opened, "https://bgp.tools/as/64500");
  pump_until([&] { return v.state().looking_glass(); }, 3s);
  settle();
  shot("tracing-engine");
  QTest::mouseClick(v.remote_button(), Qt::LeftButton);
  EXPECT_EQ(opened, v.state().status_base() + "/lg");
  app::set_link_opener({});
  // Done carries no rows: the table keeps the last snapshot and only the status changes. The
  // verdict names hop 2 but not the silent hop 3, which has no address.
  v.state().apply(tr::Done{});
  settle();
  EXPECT_EQ(v.rows().size(), 4u);
  EXPECT_EQ(v.status_text(),
            "Reached the server in 4 hops, no loss at the server. The loss at hop 2 doesn't "
            "carry on, so that router only limits its replies: not a problem.");
  shot("done-engine");
  // A shorter snapshot shortens the table; a reused row takes the new hop's link or none.
  v.state().apply(tr::Snapshot{{d}, 12, false});
  settle();
  ASSERT_EQ(v.rows().size(), 1u);
  ASSERT_NE(v.rows()[0]->as_link(), nullptr);
  // The object name follows the place in the table, not the TTL: hop 4 now stands first and so
  // gets index 0.
  EXPECT_EQ(v.rows()[0]->as_link()->objectName(), "traceroute-as-0");
  EXPECT_EQ(v.rows()[0]->as_link()->caption(), "AS64501");
  v.state().apply(tr::Snapshot{{a}, 12, false});
  settle();
  ASSERT_EQ(v.rows().size(), 1u);
  EXPECT_EQ(v.rows()[0]->as_link(), nullptr);
  EXPECT_EQ(v.rows()[0]->texts().note, "private network");
}

// Thirty silent hops are more than the list's maximum height can show. With no answer at all, the
// verdict leaves out the sentence about the last hop that answered.
TEST_F(TracerouteViewTest, ManyHopsScroll) {
  auto& v = open({"198.18.3.2:27015", "Far", false}, source(tool("exec sleep 30\n")));
  v.state().apply_lookup(std::variant<asio::ip::address, std::string>(make_address("198.18.3.2")));
  std::vector<tr::HopStats> hops;
  for (int i = 1; i <= 30; ++i) {
    tr::HopStats h;
    h.ttl = static_cast<std::uint8_t>(i);
    h.sent = 2;
    hops.push_back(h);
  }
  v.state().apply(tr::Snapshot{hops, 0, true});
  v.state().apply(tr::Done{});
  settle();
  EXPECT_EQ(v.hop_list()->height(), style::kTraceroute.list_max);
  EXPECT_TRUE(v.scrollbar()->isVisible());
  // The last column ends before the scrollbar, in the rows and in the header above them.
  const int bar_left = v.scrollbar()->mapToGlobal(QPoint(0, 0)).x();
  auto* row = v.rows().front();
  const QRect row_stdev = columns(row->width(), row->height()).stats[6];
  const int row_right = row->mapToGlobal(row_stdev.topRight()).x();
  EXPECT_LT(row_right, bar_left);
  auto* header = v.header();
  // The header is measured by its contents rect, leaving out its margins; with its full width the
  // column would not line up with the rows.
  const QRect header_stdev = columns(header->contentsRect().width(), header->height()).stats[6];
  EXPECT_EQ(header->mapToGlobal(header_stdev.topRight()).x(), row_right);
  EXPECT_EQ(header->mapToGlobal(header_stdev.topLeft()).x(),
            row->mapToGlobal(row_stdev.topLeft()).x());
  EXPECT_EQ(v.subtitle_text(), QString("198.18.3.2:27015 \u00b7 from this computer \u00b7 one pass "
                                       "with the system tool"));
  EXPECT_EQ(v.status_text(),
            "The server didn't answer. Many game servers ignore these probes, so look for where "
            "the times jump or the answers stop.");
  shot("many-hops");
}

// A row that never answered is named by its address: the header shows that address once and
// the report names no server.
TEST_F(TracerouteViewTest, ARowNamedByItsAddressShowsTheAddressOnce) {
  auto& v = open({"198.18.3.2:27015", "198.18.3.2:27015", false}, source(tool("exec sleep 30\n")));
  v.state().apply_lookup(std::variant<asio::ip::address, std::string>(make_address("198.18.3.2")));
  tr::HopStats h;
  h.ttl = 1;
  h.sent = 1;
  v.state().apply(tr::Snapshot{{h}, 0, true});
  v.state().apply(tr::Done{});
  settle();
  EXPECT_EQ(v.name_text(), QString());
  EXPECT_EQ(v.subtitle_text(), QString("198.18.3.2:27015 \u00b7 from this computer \u00b7 one pass "
                                       "with the system tool"));
  // The copied text comes from the run and not from the header, so the missing name is checked
  // there separately.
  QTest::mouseClick(v.copy_button(), Qt::LeftButton);
  EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(
      "Traceroute to 198.18.3.2:27015 from this computer, one pass, Tarvik 9.9\n"))
      << QGuiApplication::clipboard()->text().toStdString();
}

// A long trace shows a screenful of rows with its first snapshot and builds the others in
// the frames after it; they are all there, links included, when scrolled to.
TEST_F(TracerouteViewTest, ALongTraceBuildsItsRowsOverLaterFrames) {
  auto& v = open({"198.18.3.2:27015", "Far", false}, source(tool("exec sleep 30\n")));
  v.state().apply_lookup(std::variant<asio::ip::address, std::string>(make_address("198.18.3.2")));
  std::vector<tr::HopStats> hops;
  // 255 is the largest TTL, which makes this the longest table a trace can give.
  for (int i = 1; i <= 255; ++i) {
    tr::HopStats h;
    h.ttl = static_cast<std::uint8_t>(i);
    h.sent = 4;
    h.received = 4;
    h.addr = asio::ip::make_address_v4(0xc6120000u + static_cast<unsigned>(i));
    h.host = "hop" + std::to_string(i) + ".route.example";
    // The AS number repeats every ten hops. Hop 255 gets 64500 + 5, the AS64505 expected at the
    // end of the table.
    h.asn = std::make_pair(std::to_string(64500 + i % 10), std::string("Example"));
    h.last = h.avg = h.best = h.worst = 10.0 + i;
    hops.push_back(std::move(h));
  }
  // The row count is read right after this without pumping events, because every further frame may
  // add rows and hide the partly built state.
  v.state().apply(tr::Snapshot{hops, 1, false});
  const auto screenful =
      static_cast<std::size_t>(style::kTraceroute.list_max / style::kTraceroute.row_height);
  EXPECT_GE(v.rows().size(), screenful);
  EXPECT_LT(v.rows().size(), hops.size());
  ASSERT_TRUE(pump_until([&] { return v.rows().size() == hops.size(); }));
  // Each event is one wheel notch downwards. 200 of them are meant to be more than the table
  // needs, and the scrollbar stops at its maximum.
  for (int turn = 0; turn < 200; ++turn) {
    QWheelEvent wheel(QPointF(20, 20), v.hop_list()->viewport()->mapToGlobal(QPointF(20, 20)),
                      QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(v.hop_list()->viewport(), &wheel);
  }
  settle();
  auto* bar = v.hop_list()->verticalScrollBar();
  EXPECT_EQ(bar->value(), bar->maximum());
  // Row names count from 0, so hop 255 is number 254.
  EXPECT_EQ(v.rows().back()->objectName(), "traceroute-hop-254");
  ASSERT_NE(v.rows().back()->as_link(), nullptr);
  EXPECT_EQ(v.rows().back()->as_link()->caption(), "AS64505");
  EXPECT_TRUE(v.rows().back()->isVisible());
  shot("long-trace-end");
}

// The hops are published as a list named "Hops" holding one list item per hop.
TEST_F(TracerouteViewTest, TheHopsAreAList) {
  auto& v = open({"127.0.0.1:27015", "Local", false},
                 source(tool("echo ' 1  198.18.1.2  0.2 ms  0.1 ms'\n"
                             "echo ' 2  127.0.0.1  0.4 ms  0.3 ms'\n")));
  ASSERT_TRUE(pump_until([&] { return v.state().run().phase.kind == Phase::Kind::Done; }));
  settle();
  // Asks through the interface that assistive tools use, so the roles and the name are checked as
  // a screen reader would get them.
  auto* list = QAccessible::queryAccessibleInterface(v.hop_list());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->role(), QAccessible::List);
  EXPECT_EQ(list->text(QAccessible::Name), "Hops");
  ASSERT_EQ(v.rows().size(), 2u);
  for (auto* row : v.rows()) {
    auto* item = QAccessible::queryAccessibleInterface(row);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->role(), QAccessible::ListItem);
    // The rows must also sit inside the list widget, so that they can be found as its items and
    // not as loose widgets of the dialog.
    EXPECT_TRUE(v.hop_list()->isAncestorOf(row));
  }
}

}  // namespace
