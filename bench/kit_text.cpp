// Typing into long text fields: one keystroke through the key dispatcher, the edit and the
// repaint of the field. Figures only; a frame at 60 Hz is 16.7 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>
#include <string>

#include "keys/bindings.h"
#include "kit/text_area/text_area.h"
#include "kit/text_area/text_area_view.h"
#include "kit/text_input/text_input.h"
#include "kit/text_input/text_input_view.h"

namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "bench_kit_text";
  static char* argv[] = {name, nullptr};
  static QApplication* instance = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    auto* a = new QApplication(argc, argv);
    keys::install_bindings();
    return a;
  }();
  return *instance;
}

// Shows the window and waits until it can be painted.
void show(QWidget& window) {
  window.show();
  for (int i = 0; i < 1000 && !(window.windowHandle() && window.windowHandle()->isExposed()); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

void press(QWidget* target, int key, const QString& text) {
  QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(target, &down);
  QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(target, &up);
}

std::string sample(std::size_t chars) {
  const std::string words = "de_dust2 cs_office \u00e9t\u00e9 ";
  std::string out;
  while (out.size() < chars) out += words;
  return out;
}

// A 10,000-character field: type one letter and delete it again, painting after each.
void BM_TypeIntoLongField(benchmark::State& state) {
  app();
  QWidget window;
  auto* input = new kit::text_input::TextInput("Bench", "");
  auto* view = new kit::text_input::TextInputView(input, &window);
  view->setGeometry(0, 0, 400, 24);
  window.resize(420, 40);
  show(window);
  input->set_text(sample(static_cast<std::size_t>(state.range(0))));
  input->move_to(input->text().size() / 2);
  view->repaint();
  for (auto _ : state) {
    press(view, Qt::Key_X, QStringLiteral("x"));
    view->repaint();
    press(view, Qt::Key_Backspace, QString());
    view->repaint();
  }
  state.SetItemsProcessed(state.iterations() * 2);
  state.counters["chars"] = static_cast<double>(input->text().size());
  state.counters["painted_px"] = input->last_layout() ? input->last_layout()->width() : 0;
}
BENCHMARK(BM_TypeIntoLongField)->Arg(10'000)->Unit(benchmark::kMicrosecond);

// Caret steps over grapheme clusters in the same field.
void BM_StepCaretInLongField(benchmark::State& state) {
  app();
  QWidget window;
  auto* input = new kit::text_input::TextInput("Bench", "");
  auto* view = new kit::text_input::TextInputView(input, &window);
  view->setGeometry(0, 0, 400, 24);
  show(window);
  input->set_text(sample(10'000));
  for (auto _ : state) {
    press(view, Qt::Key_Left, QString());
    if (input->caret() == 0) input->move_to(input->text().size());
  }
}
BENCHMARK(BM_StepCaretInLongField)->Unit(benchmark::kMicrosecond);

// A text area of many lines: only the visible rows are shaped and painted.
void BM_TypeIntoLongArea(benchmark::State& state) {
  app();
  QWidget window;
  auto* area = new kit::text_area::TextArea("Bench", "");
  auto* view = new kit::text_area::TextAreaView(area, &window);
  view->resize(400, view->height());
  show(window);
  std::string text;
  for (int i = 0; i < state.range(0); ++i)
    text += "192.0.2." + std::to_string(i % 250) + ":27015\n";
  area->set_text(text);
  view->repaint();
  for (auto _ : state) {
    press(view, Qt::Key_X, QStringLiteral("x"));
    view->repaint();
    press(view, Qt::Key_Backspace, QString());
    view->repaint();
  }
  state.SetItemsProcessed(state.iterations() * 2);
  state.counters["lines"] = static_cast<double>(area->line_count());
}
BENCHMARK(BM_TypeIntoLongArea)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
