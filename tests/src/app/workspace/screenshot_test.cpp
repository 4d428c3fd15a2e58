// Renders the whole main window with demo rows into PNGs under the build folder
// ("screenshots/"), so the layout can be looked at; the checks pin the frame's outline.
#include <QDir>
#include <QImage>
#include <QPixmap>

#include "app/dialog_factory.h"
#include "app/startup.h"
#include "app/status_bar.h"
#include "keys/actions.h"
#include "kit/split/split_pane.h"
#include "kit/style/palette.h"
#include "panels/server_table/server_table.h"
#include "workspace_fixture.h"

namespace {

QString shot_path(const QString& name) {
  QDir dir(QCoreApplication::applicationDirPath());
  dir.mkpath("screenshots");
  return dir.filePath("screenshots/" + name + ".png");
}

QImage shoot(QWidget& window, const QString& name) {
  QApplication::processEvents();
  const QImage image = window.grab().toImage();
  EXPECT_TRUE(image.save(shot_path(name))) << name.toStdString();
  return image;
}

TEST_F(WorkspaceTest, ScreenshotOfTheWindowWithDemoRows) {
  auto& ws = make(60, app::app_dialogs());
  ws.resize(1280, 800);
  ws.server_table()->select_only(2);
  ASSERT_TRUE(eventually([&] { return ws.status_bar()->counts()->text().contains("Online"); }));
  const QImage image = shoot(ws, "workspace");
  ASSERT_EQ(image.size(), QSize(1280, 800) * image.devicePixelRatio());

  // The status bar runs along the bottom edge, the splits divide the body below the title bar.
  const QRect status = ws.status_bar()->geometry();
  EXPECT_EQ(status.bottom(), ws.height() - 1);
  EXPECT_EQ(status.height(), 24);
  const QRect main = ws.split_main()->geometry();
  EXPECT_GT(main.top(), 0);
  EXPECT_EQ(main.bottom() + 1, status.top());
  const QRect left = ws.split_top()->first_rect();
  EXPECT_NEAR(double(left.width()) / ws.width(), 0.72, 0.01);
  EXPECT_EQ(image.pixelColor(4, ws.height() - 4), QColor(0x12, 0x12, 0x12));

  // A dialog covers the window; the smallest window keeps the panes' minimums.
  act(keys::OpenSettings::name);
  ASSERT_TRUE(ws.dialog_host()->is_open());
  EXPECT_EQ(ws.dialog_host()->geometry(), ws.rect());
  shoot(ws, "workspace-dialog");
  ws.close_dialog();
  ws.resize(app::kMinimumWindowSize);
  shoot(ws, "workspace-narrow");
  EXPECT_GE(ws.split_top()->first_rect().width(), 420);
  EXPECT_GE(ws.split_top()->second_rect().width(), 220);
}

}  // namespace
