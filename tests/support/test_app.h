#pragma once

#include <QApplication>

// One QApplication for the whole test binary.
inline QApplication& test_app() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Fixtures hold widgets as members: the application must exist before any of them.
[[maybe_unused]] inline QApplication& g_test_app = test_app();
