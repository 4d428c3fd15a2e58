#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setObjectName("workspace");
  window.setWindowTitle("Tarvik");
  window.resize(1360, 860);
  window.show();
  return app.exec();
}
