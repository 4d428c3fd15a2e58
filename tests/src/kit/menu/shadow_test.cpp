#include <QImage>
#include <QPointer>
#include <functional>
#include <optional>
#include <vector>

#include "kit/menu/context_menu.h"
#include "kit/style/menu.h"
#include "kit/style/tooltip.h"
#include "kit/tooltip/tooltip.h"
#include "support/kit_fixture.h"

namespace {

using kit::menu::ContextMenu;
using kit::menu::MenuItem;

// Overlays over a light window, so their black shadows show in a grab.
class ShadowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    QPalette light;
    light.setColor(QPalette::Window, Qt::white);
    window.setPalette(light);
  }
  QImage shot() {
    settle();
    return window.grab().toImage();
  }
  static int darkness(const QImage& image, QPoint at) { return 255 - qGray(image.pixel(at)); }
};

// A point `below` px under the middle of a box's bottom edge, and one far off to its side.
QPoint under(const QRect& box, int below) {
  return QPoint(box.center().x(), box.bottom() + below);
}

TEST_F(ShadowTest, MenusAndTooltipsCastTheirStylesShadowsAndTakeThemAlong) {
  struct Case {
    const char* name;
    // Builds the overlay at a window position and gives it.
    std::function<QWidget*(QPoint)> open;
    std::function<void(QWidget*, QPoint)> move;
  };
  const std::vector<Case> cases = {
      {"menu",
       [this](QPoint at) {
         auto* menu = ContextMenu::build(
             &window, {MenuItem::item("Copy", [] {}), MenuItem::item("Remove", [] {})});
         menu->show_at(at);
         return static_cast<QWidget*>(menu);
       },
       [](QWidget* w, QPoint at) { static_cast<ContextMenu*>(w)->show_at(at); }},
      {"tooltip",
       [this](QPoint at) {
         auto* tip = new kit::tooltip::Tooltip(QStringLiteral("Refresh"), QStringLiteral("F5"));
         layer->add(tip, {.block_pointer = false, .on_outside_press = {}});
         tip->move(at);
         return static_cast<QWidget*>(tip);
       },
       [](QWidget* w, QPoint at) { w->move(at); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QPointer<QWidget> overlay = c.open(QPoint(200, 100));
    QImage image = shot();
    const QRect box = overlay->geometry();
    // Beneath the lower edge the shadow darkens the window; far away it does not.
    EXPECT_GT(darkness(image, under(box, 2)), 4);
    EXPECT_EQ(darkness(image, QPoint(box.right() + 60, box.bottom() + 60)), 0);

    // The shadow goes along when the overlay moves, and leaves the old place clean.
    const QPoint old_spot = under(box, 2);
    c.move(overlay, QPoint(400, 300));
    image = shot();
    EXPECT_GT(darkness(image, under(overlay->geometry(), 2)), 4);
    EXPECT_EQ(darkness(image, old_spot), 0);

    // Hidden or gone, it leaves nothing behind.
    const QPoint spot = under(overlay->geometry(), 2);
    overlay->hide();
    EXPECT_EQ(darkness(shot(), spot), 0);
    overlay->show();
    EXPECT_GT(darkness(shot(), spot), 4);
    delete overlay.data();
    EXPECT_EQ(darkness(shot(), spot), 0);
    EXPECT_EQ(layer->findChildren<QWidget*>(QStringLiteral("drop-shadow")).size(), 0);
  }
}

TEST_F(ShadowTest, ThePointerPassesThroughAMenusShadow) {
  int dismissals = 0;
  QObject owner;
  QPointer<ContextMenu> menu = ContextMenu::build(&window, {MenuItem::item("Copy", [] {})});
  menu->dismissed().subscribe(&owner, [&](const kit::menu::Dismiss&) {
    ++dismissals;
    delete menu.data();
  });
  menu->show_at(QPoint(200, 100));
  settle();
  // A press on the shadow under the menu is a press outside the menu.
  QWidget* at = window.childAt(under(menu->geometry(), 2));
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(at->objectName(), QStringLiteral("overlay-layer"));
  QTest::mouseClick(at, Qt::LeftButton, {}, at->mapFrom(&window, under(menu->geometry(), 2)));
  settle();
  EXPECT_EQ(dismissals, 1);
}

}  // namespace
