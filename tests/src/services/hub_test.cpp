#include <gtest/gtest.h>

#include <QThread>
#include <chrono>
#include <filesystem>

#include "fakes/temp_folder.h"
#include "services/history/recorder.h"
#include "services/services.h"

namespace {

TEST(ServicesHub, StartsTheHistoryRecorderOnlyWithAPath) {
  auto off = services::Services::start(std::nullopt);
  EXPECT_EQ(off->recorder(), nullptr);

  fakes::TempFolder dir;
  const auto path = dir / "config" / "history.sqlite";
  auto hub = services::Services::start(path);
  ASSERT_NE(hub->recorder(), nullptr);
  // The open runs on the hub's runtime after start returned; the folder is made for it.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!hub->recorder()->store()->get() && std::chrono::steady_clock::now() < give_up) {
    QThread::msleep(5);
  }
  ASSERT_NE(hub->recorder()->store()->get(), nullptr);
  EXPECT_TRUE(std::filesystem::exists(path));
}

}  // namespace
