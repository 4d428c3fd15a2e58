// The Log, Chat and RCON tabs keep their newest line in view while it is in view, whatever
// their height, for lines arriving one at a time and in bursts; scrolled away or with
// Auto-scroll off they stay put and count what is new.
#include <fmt/format.h>

#include "fixture.h"
#include "kit/button/button.h"
#include "kit/checkbox/checkbox.h"
#include "panels/chat/chat_panel.h"
#include "panels/console/console_panel.h"
#include "panels/log/log_panel.h"
#include "ui/events.h"

namespace {

using namespace views_test;
using panels::console::LineList;

constexpr int kHeights[] = {170, 380, 720};

class FollowTest : public ViewsTest {
 protected:
  // The shown view at `height` px.
  void resize_view(int height) {
    window.resize(1000, 80 + height);
    view->setGeometry(0, 80, 1000, height);
    settle();
    settle();
  }
  // Waits until the view holds `n` lines and has taken in their events.
  template <typename Panel>
  void wait_lines(Panel* panel, std::size_t n) {
    ASSERT_TRUE(pump_until([&] { return panel->line_count() == n; })) << panel->line_count();
    settle();
    settle();
  }
  static void expect_end_in_view(LineList* list, std::size_t n, const std::string& where) {
    SCOPED_TRACE(where);
    EXPECT_TRUE(list->shows_end());
    EXPECT_EQ(list->unseen(), 0u);
    EXPECT_FALSE(list->jump_button()->isVisible());
    ASSERT_GT(n, 0u);
    const QRectF last = list->row_rect(n - 1);
    EXPECT_GE(last.top(), 0);
    EXPECT_LE(last.bottom(), list->viewport()->height() + 0.5);
  }
  asio::ip::udp::endpoint listener() const {
    return {asio::ip::make_address("127.0.0.1"), *logs->local_port()};
  }
  void send_lines(std::size_t first, std::size_t count, bool chat) {
    for (std::size_t i = first; i < first + count; ++i) {
      const std::string line =
          chat ? fmt::format("L 12/16/2026 - 21:04:05: \"p{}<1><STEAM_1:0:1><CT>\" say \"hi {}\"",
                             i, i)
               : fmt::format("L 12/16/2026 - 21:04:05: World triggered \"Round_{}\"", i);
      ASSERT_TRUE(sender.send_plain(line, listener()));
    }
  }
  // One at a time, then a burst, at each height; `lines` counts what the view shows.
  template <typename Panel>
  void check_follows(Panel* panel, bool chat) {
    std::size_t n = 0;
    for (const int height : kHeights) {
      resize_view(height);
      for (int i = 0; i < 3; ++i) {
        send_lines(n, 1, chat);
        wait_lines(panel, ++n);
        expect_end_in_view(panel->list(), n, fmt::format("{} px, line {}", height, n));
      }
      send_lines(n, 31, chat);
      n += 31;
      wait_lines(panel, n);
      expect_end_in_view(panel->list(), n, fmt::format("{} px, burst to {}", height, n));
    }
  }
};

TEST_F(FollowTest, LogTabFollowsAndWithAutoScrollOffCountsNewLines) {
  auto* panel = new panels::log::LogPanel(browser.get(), logs);
  show(panel);
  select(sender_address());
  start_listener();
  check_follows(panel, false);
  grab("log_follow");

  click("logs-autoscroll");
  ASSERT_FALSE(panel->list()->follow());
  const float at = panel->list()->scrolled();
  const std::size_t n = panel->line_count();
  send_lines(n, 3, false);
  wait_lines(panel, n + 3);
  EXPECT_EQ(panel->list()->scrolled(), at);
  EXPECT_EQ(panel->list()->unseen(), 3u);
  EXPECT_EQ(panel->list()->jump_button()->caption(), QStringLiteral("3 new \u2193"));
  click("logs-autoscroll");
  expect_end_in_view(panel->list(), n + 3, "Auto-scroll on again");
}

TEST_F(FollowTest, ChatTabFollowsIncomingChat) {
  auto* panel = new panels::chat::ChatPanel(browser.get(), logs);
  show(panel);
  select(sender_address());
  start_listener();
  // Other state changing between the store's change and its event redraws the tab early,
  // as an RCON status reply does.
  QObject between;
  ui::observe(logs.get(), &between, [this] { rcon->notify(); });
  check_follows(panel, true);
  grab("chat_follow");

  // Scrolled up, new chat waits below and is counted.
  panel->list()->set_scrolled(0);
  settle();
  const std::size_t n = panel->line_count();
  send_lines(n, 2, true);
  wait_lines(panel, n + 2);
  EXPECT_EQ(panel->list()->scrolled(), 0);
  EXPECT_EQ(panel->list()->unseen(), 2u);
}

TEST_F(FollowTest, RconTabFollowsOutputItDidNotType) {
  auto* panel = new panels::console::ConsolePanel(browser.get());
  show(panel);
  select(source.address());
  connect_rcon(source.address());
  std::string burst;
  for (int i = 0; i < 30; ++i) burst += fmt::format("line {}\n", i);
  source.set_output("one", "1");
  source.set_output("burst", burst);
  for (const int height : kHeights) {
    resize_view(height);
    for (int i = 0; i < 3; ++i) {
      const std::size_t n = panel->line_count();
      rcon->exec(panel->server()->id, "one", true);
      wait_lines(panel, n + 2);  // the echo and the output
      expect_end_in_view(panel->list(), n + 2, fmt::format("{} px, command {}", height, i));
    }
    const std::size_t n = panel->line_count();
    rcon->exec(panel->server()->id, "burst", true);
    wait_lines(panel, n + 31);
    expect_end_in_view(panel->list(), n + 31, fmt::format("{} px, burst", height));
  }
  // Typed commands give suggestions: their row takes room from the list, not the newest line.
  auto* field = view->findChild<QWidget*>("input-RCON command");
  QTest::mouseClick(field, Qt::LeftButton);
  QTest::keyClicks(field, "burst");
  const std::size_t n = panel->line_count();
  QTest::keyClick(field, Qt::Key_Return);
  wait_lines(panel, n + 31);
  QTest::keyClicks(field, "b");
  settle();
  settle();
  ASSERT_FALSE(panel->suggestions().empty());
  expect_end_in_view(panel->list(), n + 31, "suggestions shown");
  grab("rcon_follow");
}

}  // namespace
