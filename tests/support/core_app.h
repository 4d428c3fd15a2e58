#pragma once

#include <QCoreApplication>

// One QCoreApplication for a test binary that shows no widgets.
inline QCoreApplication& core_app() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static auto* instance = new QCoreApplication(argc, argv);
  return *instance;
}
