/*
 * Puts a real single-line field in a shown, focused window and offers helpers that send it keys
 * and input method events and take pictures of it. A test calls make() first, since input and view
 * are null until then. Events the field emits gather in a vector until drain() takes them, so
 * set() drains to leave a test with none pending.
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
#include "kit/text_input/text_input.h"
#include "kit/text_input/text_input_view.h"

// A window on the kit's background holding one field, with the default key bindings.
class FieldTest : public ::testing::Test {
 protected:
  using Event = kit::text_input::TextInputEvent;

  void SetUp() override {
    keys::install_bindings();
    host.setAutoFillBackground(true);
    QPalette pal = host.palette();
    pal.setColor(QPalette::Window, kit::style::palette::kWindow);
    host.setPalette(pal);
    host.resize(260, 40);
  }

  // Makes the field; options are set first, as creators do.
  void make(bool masked = false, bool mono = false, std::string context = {}) {
    input = new kit::text_input::TextInput("Name", "Type a name");
    input->set_masked(masked);
    input->set_mono(mono);
    if (!context.empty()) input->set_context(context);
    view = new kit::text_input::TextInputView(input, &host);
    view->setGeometry(10, 8, 200, 24);
    input->events().subscribe(&host, [this](Event e) { events.push_back(e); });
    host.show();
    QApplication::setActiveWindow(&host);
    view->setFocus();
    // Waits until the window is active, since the focus given above takes effect only in an active
    // window.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&host));
    paint();
  }

  void paint() { view->repaint(); }

  // Queued events delivered; returns and forgets them.
  std::vector<Event> drain() {
    QCoreApplication::processEvents();
    auto out = std::move(events);
    events.clear();
    return out;
  }

  void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier, int times = 1) {
    for (int i = 0; i < times; ++i) QTest::keyClick(view, k, m);
  }

  void set(const std::string& text) {
    input->set_text(text);
    drain();
    paint();
  }

  // Sends one input method event, with the text being composed, the text to commit, or both. The
  // replaced range counts UTF-16 units from the cursor, so rstart may be negative.
  void ime(const QString& preedit, const QString& commit,
           QList<QInputMethodEvent::Attribute> attrs = {}, int rstart = 0, int rlength = 0) {
    QInputMethodEvent e(preedit, attrs);
    // A range with an empty commit still deletes text, so it has to be set too. With no commit,
    // range or preedit the event cancels a composition.
    if (!commit.isEmpty() || rlength || rstart) e.setCommitString(commit, rstart, rlength);
    QCoreApplication::sendEvent(view, &e);
  }

  QImage grab() {
    paint();
    return host.grab(view->geometry()).toImage();
  }

  QWidget host;
  kit::text_input::TextInput* input = nullptr;
  kit::text_input::TextInputView* view = nullptr;
  std::vector<Event> events;
};
