/*
 * Gives the dialog tests a real window over a servers.json they write themselves, plus helpers
 * that act as the user. Keys, text and pastes go to whichever widget has the focus, and each
 * helper then runs the event loop so the next check sees the result. Results can be read from the
 * status widget, from the list in memory and from the file on disk.
 */
#pragma once

#include <QAccessible>
#include <QClipboard>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/dialog_factory.h"
#include "dialogs/form.h"
#include "persist/servers/servers.h"
#include "src/app/workspace/workspace_fixture.h"
#include "state/browser/browser.h"
#include "support/instant_querier.h"

// The main window with the real dialogs over a favourites file of the test's making.
class DialogsTest : public WorkspaceTest {
 protected:
  // The querier is replaced before make() builds the window, so its servers are queried through
  // InstantQuerier.
  app::Workspace& open(std::uint32_t demo_rows = 0) {
    tune_env_ = [](state::servers::Env& env) {
      env.querier = [](const persist::settings::Settings&) {
        return std::make_shared<test_support::InstantQuerier>();
      };
    };
    auto& ws = make(demo_rows, app::app_dialogs());
    settle();
    return ws;
  }

  // servers.json with these Source servers; "address|group" gives one a group.
  void write_favorites(const std::vector<std::string>& servers) {
    // Values go into the JSON unescaped, so they must hold no quotes or backslashes.
    std::string text = "{\n  \"version\": 2,\n  \"servers\": [";
    for (std::size_t i = 0; i < servers.size(); ++i) {
      // Without a bar this is npos, and substr(0, npos) takes the whole string as the address.
      const auto bar = servers[i].find('|');
      text += i ? ",\n" : "\n";
      text += "    {\"address\": \"" + servers[i].substr(0, bar) + "\", \"engine\": \"source\"";
      if (bar != std::string::npos) text += ", \"group\": \"" + servers[i].substr(bar + 1) + "\"";
      text += "}";
    }
    text += "\n  ]\n}\n";
    // The temporary stream closes at the end of this statement, so the file is complete on return.
    std::ofstream(dir_ / "servers.json") << text;
  }

  // Reads the file anew on each call, while favorites() gives the list in memory; after a failed
  // save the two can differ.
  std::vector<model::server::Entry> saved() const { return persist::servers::load(dir_).entries; }
  std::string saved_text() const {
    std::ifstream in(dir_ / "servers.json");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  state::servers::ServerListState& favorites() {
    return workspace_->browser()->list(persist::layout::SourceTab::Favorites);
  }

  template <typename T>
  T* dialog() const {
    // Null when no dialog is open or it is of another type, so tests assert on it first.
    return qobject_cast<T*>(workspace_->dialog_host()->dialog());
  }
  bool closed() const { return !workspace_->dialog_host()->is_open(); }

  static QWidget* focused() { return QApplication::focusWidget(); }
  static void press(int key, Qt::KeyboardModifiers mods = {}) {
    // Press and release both go to this widget, even if the press moves the focus. A failed assert
    // leaves only this helper; the calling test goes on.
    QWidget* target = focused();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, static_cast<Qt::Key>(key), mods);
    settle();
  }
  // A key typed as a keyboard does it: the release goes where the press left the focus.
  static void stroke(int key, Qt::KeyboardModifiers mods = {}) {
    QWidget* target = focused();
    ASSERT_NE(target, nullptr);
    QTest::keyPress(target, static_cast<Qt::Key>(key), mods);
    settle();
    QWidget* after = focused();
    QTest::keyRelease(after ? after : target, static_cast<Qt::Key>(key), mods);
    settle();
  }
  static void type(const QString& text) {
    QWidget* target = focused();
    ASSERT_NE(target, nullptr);
    QTest::keyClicks(target, text);
    settle();
  }
  static void paste(const QString& text) {
    // Replaces the clipboard's text, and the whole text then arrives as one paste, not key by key
    // as in type().
    QApplication::clipboard()->setText(text);
    press(Qt::Key_V, Qt::ControlModifier);
  }
  static void settle() {
    // Handling one event can queue others, so a single pass may not be enough. This does not wait
    // for timers that are not yet due.
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
  }

  // Saves the window under the build folder for a look.
  void grab(const std::string& name) {
    settle();
    // Without the variable the pictures go under the current folder. A picture that cannot be
    // saved fails the test.
    const char* build = std::getenv("TARVIK_BUILD_DIR");
    const std::filesystem::path folder =
        std::filesystem::path(build ? build : ".") / "screenshots" / "dialogs";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(
        workspace_->grab().save(QString::fromStdString((folder / (name + ".png")).string())));
  }

  static QString status_of(const QWidget* status) { return dialogs::shown_text(status); }
  static QColor colour_of(const QWidget* status) { return dialogs::shown_color(status); }
};
