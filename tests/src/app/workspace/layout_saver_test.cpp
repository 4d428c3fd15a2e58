#include "app/layout_saver.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <QTest>
#include <fstream>

#include "app_fixture.h"

namespace {

using namespace std::chrono_literals;

TEST(LayoutSaver, BurstWritesOnlyTheLastSnapshotOnce) {
  app::LayoutSaver saver("/nonexistent", 20ms);
  std::vector<persist::layout::Layout> written;
  saver.set_writer([&](const std::filesystem::path&, const persist::layout::Layout& layout) {
    written.push_back(layout);
    return persist::IoResult{};
  });
  persist::layout::Layout layout;
  for (int tab = 0; tab < 5; ++tab) {
    layout.bottom_tab = static_cast<persist::layout::BottomTab>(tab);
    saver.schedule(layout);
    layout.bottom_tab = persist::layout::BottomTab::Players;  // the snapshot was taken
  }
  EXPECT_TRUE(written.empty());
  EXPECT_TRUE(eventually([&] { return written.size() == std::size_t{1}; })) << "written.size()";
  EXPECT_EQ(written[0].bottom_tab, persist::layout::BottomTab::Log);
  QTest::qWait(40);
  EXPECT_EQ(written.size(), 1u);
  EXPECT_FALSE(saver.pending());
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
