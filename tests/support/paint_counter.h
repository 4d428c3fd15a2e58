#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <vector>

namespace test_support {

// Counts the paint events that reach a widget and every widget inside it (as they are when
// the counter is made).
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* root) {
    watch(root);
    for (auto* w : root->findChildren<QWidget*>()) watch(w);
  }
  ~PaintCounter() override {
    for (auto& w : watched_)
      if (w) w->removeEventFilter(this);
  }
  int paints() const { return paints_; }
  void reset() { paints_ = 0; }

  // Runs the event loop a pass at a time until a pass paints nothing (at most `passes`);
  // whether it got there.
  bool settle(int passes = 200) {
    for (int i = 0; i < passes; ++i) {
      reset();
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
      if (paints_ == 0) return true;
    }
    return false;
  }
  // The paints of `passes` more passes of the event loop.
  int paints_over(int passes) {
    reset();
    for (int i = 0; i < passes; ++i) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
    return paints_;
  }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints_;
    return false;
  }

 private:
  void watch(QWidget* w) {
    w->installEventFilter(this);
    watched_.emplace_back(w);
  }
  std::vector<QPointer<QWidget>> watched_;
  int paints_ = 0;
};

}  // namespace test_support
