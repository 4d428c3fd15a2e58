#include <gtest/gtest.h>

#include <QPushButton>
#include <QWidget>
#include <memory>

#include "app_fixture.h"
#include "ui/tab_order.h"

namespace {

QPushButton* stop(const char* name, QWidget* parent, QRect at) {
  auto* b = new QPushButton(QString::fromLatin1(name), parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setFocusPolicy(Qt::StrongFocus);
  b->setGeometry(at);
  return b;
}

std::vector<std::string> names(const std::vector<QWidget*>& stops) {
  std::vector<std::string> out;
  for (QWidget* w : stops) out.push_back(w->objectName().toStdString());
  return out;
}

class Ordered : public QWidget, public ui::TabOrdered {
 public:
  using QWidget::QWidget;
  std::vector<QWidget*> order;
  std::vector<QWidget*> tab_order() const override { return order; }
};

// Panels made out of order, a control added to the first panel after the others, hidden and
// empty controls: the stops follow the panels as drawn, each panel's together.
TEST(TabOrder, StopsFollowThePanelsAsDrawnAndSkipWhatIsNotShown) {
  test_app();
  QWidget window;
  window.resize(400, 300);
  auto* below = new QWidget(&window);
  below->setGeometry(0, 150, 400, 150);
  auto* above = new QWidget(&window);
  above->setGeometry(0, 0, 400, 150);
  stop("below-right", below, {200, 10, 80, 20});
  stop("below-left", below, {10, 10, 80, 20});
  stop("above-first", above, {10, 10, 80, 20});
  stop("hidden", above, {10, 40, 80, 20})->hide();
  stop("no-room", above, {10, 70, 0, 0});
  stop("disabled", above, {10, 100, 80, 20})->setEnabled(false);
  auto* gone = new QWidget(above);
  gone->setGeometry(200, 40, 0, 0);
  stop("in-empty-part", gone, {0, 0, 80, 20});
  window.show();
  // Made after the first showing: it still belongs to the top panel.
  stop("above-late", above, {10, 120, 80, 20})->show();

  const auto stops = ui::tab_stops(&window);
  EXPECT_EQ(names(stops),
            (std::vector<std::string>{"above-first", "above-late", "below-left", "below-right"}));
  EXPECT_EQ(ui::next_tab_stop(&window, stops[1], true), stops[2]);
  EXPECT_EQ(ui::next_tab_stop(&window, stops[3], true), stops[0]);
  EXPECT_EQ(ui::next_tab_stop(&window, stops[0], false), stops[3]);
  // From a part that is no stop: its first stop forwards, the one before it backwards.
  EXPECT_EQ(ui::next_tab_stop(&window, below, true), stops[2]);
  EXPECT_EQ(ui::next_tab_stop(&window, below, false), stops[1]);
  EXPECT_EQ(ui::next_tab_stop(&window, &window, true), stops[0]);
}

// A container with an order of its own keeps it; stops it leaves out follow.
TEST(TabOrder, AContainerWithItsOwnOrderKeepsIt) {
  test_app();
  QWidget window;
  window.resize(400, 300);
  auto* panel = new Ordered(&window);
  panel->setGeometry(0, 0, 400, 300);
  auto* top = stop("top", panel, {10, 10, 80, 20});
  auto* middle = stop("middle", panel, {10, 50, 80, 20});
  auto* bottom = stop("bottom", panel, {10, 90, 80, 20});
  stop("left-out", panel, {10, 130, 80, 20});
  panel->order = {middle, bottom, top};
  window.show();
  EXPECT_EQ(names(ui::tab_stops(&window)),
            (std::vector<std::string>{"middle", "bottom", "top", "left-out"}));
}

}  // namespace
