/*
 * Exercises a delayed layout save: schedule() takes a layout, a delay passes, and the write goes
 * ahead while the test keeps the event loop turning. The first two tests replace the write through
 * set_writer(), so "/nonexistent" is never written to. That writer can run on another thread, so
 * whatever it shares with the test body is guarded by a mutex. The last test leaves the real write
 * in place and works in a temporary folder.
 */
#include "app/layout_saver.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <QTest>
#include <QTimer>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "app_fixture.h"

namespace {

using namespace std::chrono_literals;

TEST(LayoutSaver, BurstWritesOnlyTheLastSnapshotOnce) {
  app::LayoutSaver saver("/nonexistent", 20ms);
  std::mutex lock;
  std::vector<persist::layout::Layout> written;
  saver.set_writer([&](const std::filesystem::path&, const persist::layout::Layout& layout) {
    std::lock_guard guard(lock);
    written.push_back(layout);
    return persist::IoResult{};
  });
  const auto count = [&] {
    std::lock_guard guard(lock);
    return written.size();
  };
  persist::layout::Layout layout;
  for (int tab = 0; tab < 5; ++tab) {
    // Values 0 to 4 are scheduled in turn, so the single write must carry 4, the value expected to
    // equal Log.
    layout.bottom_tab = static_cast<persist::layout::BottomTab>(tab);
    saver.schedule(layout);
    layout.bottom_tab = persist::layout::BottomTab::Players;  // the snapshot was taken
  }
  EXPECT_EQ(count(), 0u);
  EXPECT_TRUE(eventually([&] { return count() == std::size_t{1}; })) << "written.size()";
  EXPECT_EQ(written[0].bottom_tab, persist::layout::BottomTab::Log);
  // Twice the 20 ms delay, so a late second write from an earlier schedule() would still be
  // counted.
  QTest::qWait(40);
  EXPECT_EQ(count(), 1u);
  EXPECT_FALSE(saver.pending());
}

// A slow write (a sync on a busy disk) runs beside the event loop, not inside it.
TEST(LayoutSaver, TheEventLoopRunsWhileTheFileIsWritten) {
  app::LayoutSaver saver("/nonexistent", 1ms);
  std::mutex lock;
  std::condition_variable wake;
  bool started = false, released = false, released_in_time = false;
  saver.set_writer([&](const std::filesystem::path&, const persist::layout::Layout&) {
    std::unique_lock guard(lock);
    started = true;
    // Waiting gives up the lock, so the event loop can set the flag. After 3 s without it the
    // result is false and the write ends, so a blocked loop fails the test rather than hanging it.
    released_in_time = wake.wait_for(guard, 3s, [&] { return released; });
    return persist::IoResult{};
  });
  saver.schedule(persist::layout::Layout{});
  EXPECT_TRUE(eventually([&] {
    std::lock_guard guard(lock);
    return started;
  }));
  // The writer is still waiting here, so pending() has to cover a write in progress as well as the
  // delay.
  EXPECT_TRUE(saver.pending());
  // Released from the event loop: only a loop that is not held by the write gets here.
  QTimer::singleShot(0, [&] {
    std::lock_guard guard(lock);
    released = true;
    wake.notify_all();
  });
  EXPECT_TRUE(eventually([&] { return !saver.pending(); }));
  std::lock_guard guard(lock);
  EXPECT_TRUE(released_in_time);
}

TEST(LayoutSaver, WritesTheLayoutFileAndSurvivesAFailedWrite) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("ws-layout-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  app::LayoutSaver saver(dir, 1ms);
  persist::layout::Layout layout;
  layout.top = 0.3f;
  saver.schedule(layout);
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(dir / "layout-native.json"); }));
  EXPECT_FLOAT_EQ(persist::layout::load(dir).top, 0.3f);

  // A file where the folder should be: the write fails and nothing stops.
  { std::ofstream(dir / "blocker") << "x"; }
  app::LayoutSaver broken(dir / "blocker", 1ms);
  broken.schedule(layout);
  EXPECT_TRUE(eventually([&] { return !broken.pending(); }));
  std::filesystem::remove_all(dir);
}

}  // namespace
