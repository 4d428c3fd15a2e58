#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <memory>
#include <utility>

namespace ui {

// Short blocking work (reading a file, a database scan) off the UI thread: `work` runs on
// Qt's global thread pool and `done` gets its result on the UI thread. When `task` is gone
// by then the result is dropped, so an owner cancels a wait by deleting its task object.
//   task_ = std::make_unique<QObject>();
//   ui::background(task_.get(), [path] { return read(path); }, [this](auto r) { apply(r); });
template <typename Work, typename Done>
void background(QObject* task, Work work, Done done) {
  struct Job {
    QPointer<QObject> task;
    Work work;
    Done done;
  };
  auto job = std::make_shared<Job>(Job{QPointer<QObject>(task), std::move(work), std::move(done)});
  QThreadPool::globalInstance()->start([job] {
    auto result = std::make_shared<decltype(job->work())>(job->work());
    auto* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [job, result] {
          if (job->task) job->done(std::move(*result));
        },
        Qt::QueuedConnection);
  });
}

}  // namespace ui
