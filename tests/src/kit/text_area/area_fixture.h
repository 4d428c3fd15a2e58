/*
 * Runs a real text area widget in a shown, focused window, so tests reach it by the same key,
 * focus and paint events as an application does. A test calls make() first, since area and view
 * are null until then. Events the area emits gather in one vector, which drain() hands over and
 * empties.
 */
#pragma once

#include "support/test_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QTest>
#include <QWidget>
#include <vector>

#include "keys/bindings.h"
#include "kit/style/palette.h"
#include "kit/text_area/text_area.h"
#include "kit/text_area/text_area_view.h"

// A window on the kit's background holding one text area, with the default key bindings.
class AreaTest : public ::testing::Test {
 protected:
  using Event = kit::text_input::TextInputEvent;

  void SetUp() override {
    keys::install_bindings();
    host.setAutoFillBackground(true);
    QPalette pal = host.palette();
    pal.setColor(QPalette::Window, kit::style::palette::kWindow);
    host.setPalette(pal);
    host.resize(300, 260);
  }

  void make(std::size_t min_rows = 4, std::size_t max_rows = 10,
            std::string placeholder = "First line\nSecond line") {
    area = new kit::text_area::TextArea("Notes", std::move(placeholder));
    area->rows(min_rows, max_rows);
    view = new kit::text_area::TextAreaView(area, &host);
    view->move(10, 8);
    // Sets the width and keeps the height the view took from its rows.
    view->resize(240, view->height());
    area->events().subscribe(&host, [this](Event e) { events.push_back(e); });
    host.show();
    QApplication::setActiveWindow(&host);
    view->setFocus();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&host));
    view->repaint();
  }

  // Lets queued events arrive before the vector is moved out, so a check sees what happened since
  // the last drain.
  std::vector<Event> drain() {
    QCoreApplication::processEvents();
    auto out = std::move(events);
    events.clear();
    return out;
  }

  void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier, int times = 1) {
    for (int i = 0; i < times; ++i) QTest::keyClick(view, k, m);
  }

  // Drops the events of its own change, so a test starts with none pending.
  void set(const std::string& text) {
    area->set_text(text);
    drain();
    view->repaint();
  }

  QImage grab() {
    view->repaint();
    return host.grab(view->geometry()).toImage();
  }

  QWidget host;
  kit::text_area::TextArea* area = nullptr;
  kit::text_area::TextAreaView* view = nullptr;
  std::vector<Event> events;
};
