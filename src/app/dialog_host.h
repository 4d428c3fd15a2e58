#pragma once

#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "ui/focus.h"

namespace app {

// The layer over the whole main window that shows one dialog at a time. Opening replaces the
// open dialog; the focus that was held before the first dialog opened is given back when the
// dialog closes, or the list gets it when that element is gone. A dialog closes itself by
// closing or deleting its widget.
//
// While a dialog is open the layer paints what lies under it (the window's content and the
// dialog's dim and shadow) from a picture taken once, instead of the window repainting its
// whole content under the dim every frame. The picture is taken again only when what lies
// under it may have changed: on any state change (every ui::Entity notify, and once more a
// turn later) and on below_changed(). Then the window is drawn into a new picture a few views
// per event-loop turn (kBuildSlice each), the dim and shadow are painted on a worker thread,
// and the new picture replaces the shown one once complete, so no frame waits for the whole
// window. backdrop_changed(), resize, palette, font and style changes and moves of the
// dialog's panel take the picture at once, at the next paint. While nothing changes the layer
// runs no timer and takes no picture: a view below that changes without a notify calls
// below_changed().
//
// A dialog opening over the window has no picture yet: it shows once its first one is
// complete, drawn the same way a few frames later, and until then the screen shows the window
// without it (a grab draws it at once; a dialog replacing a shown one shows at once). So no
// frame draws the whole window, the dim and the shadow. Pictures are allocated and first
// written on a worker thread: touching that much fresh memory takes longer than a frame.
class DialogHost : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::chrono::microseconds kBuildSlice{500};

  // `focus_list` gives focus to the left pane.
  DialogHost(QWidget* window, std::function<void()> focus_list);

  // Shows `dialog` (built by the caller, who focused an element inside it). `build` runs
  // after the focus to restore was saved, so the dialog's constructor may move focus.
  void show_dialog(const std::function<QWidget*(QWidget* layer)>& build, bool is_about = false);
  void close_dialog();
  // Runs after every close (what a restart would close changes with it).
  void on_closed(std::function<void()> fn) { on_closed_ = std::move(fn); }
  // Pulls focus back into the open dialog; `preferred` first when usable.
  void keep_focus_in_dialog(QWidget* preferred = nullptr);

  bool is_open() const { return !dialog_.isNull(); }
  bool is_about() const { return is_about_; }
  QWidget* dialog() const { return dialog_; }
  // Whether `widget` lies inside the dialog layer.
  bool contains_widget(const QWidget* widget) const;
  // What lies under the dialog changed without a state notify (timers, icons): takes the
  // picture again at the next paint.
  void backdrop_changed();
  // The same, drawn in turns and shown once complete (see above).
  void below_changed() { retake(); }
  // How many times the picture was taken (for tests).
  std::uint64_t backdrop_builds() const { return backdrop_builds_; }
  // Whether a new picture is being drawn in turns (for tests).
  bool rebuilding() const { return build_.has_value(); }
  // Whether the dialog waits for its first picture to show (for tests).
  bool held_back() const { return held_back_; }
  // Whether `widget` may hold focus while a dialog is open: inside the dialog layer, or in a
  // menu or drop-down list the dialog opened above it.
  bool keeps_focus(const QWidget* widget) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  class Hold;

  bool usable(const QWidget* widget) const;
  // Gives the focus back to what held it before the dialog opened, else to the list.
  void return_focus();
  void place();
  void drop_dialog();
  void build_backdrop(QImage::Format format);
  void state_changed();

  // One render() of a picture drawn in turns: a view alone or with its children, at its
  // place in the picture, limited to what its ancestors show of it (its coordinates).
  struct Step {
    QPointer<QWidget> widget;
    QPoint at;
    QRegion clip;
    QWidget::RenderFlags flags;
  };
  struct Build {
    QSize pixels;
    QImage::Format format = QImage::Format_Invalid;
    qreal dpr = 1;
    QImage image;  // null until a worker has allocated it
    std::vector<Step> steps;
    std::size_t next = 0;
    bool dimming = false;  // the worker has the picture
    QRect panel;           // where the worker painted the panel's shadow
  };
  // Starts a picture in turns, or asks for one more after the running one.
  void retake();
  void start_build(QSize pixels, QImage::Format format, qreal dpr);
  void request_image();
  void image_ready(QImage image);
  void plan(QWidget* widget, QPoint at, const QRegion& clip, std::vector<Step>& steps) const;
  void build_slice();
  void finish_build(std::uint64_t generation, QImage image);
  void cancel_build();
  // `painting`: called while the layer draws.
  void hold_back(bool on, bool painting = false);
  // Whether the layer is drawn by `painter` (Hold asks): not on screen while held back.
  bool draws(QPainter& painter);
  QSize pixel_size() const;
  // Whether `painter` draws into the window's backing store (not a grab).
  bool on_screen(QPainter& painter) const;

  QWidget* window_;
  std::function<void()> focus_list_;
  std::function<void()> on_closed_;
  QPointer<QWidget> dialog_;
  QPointer<QWidget> focus_before_;
  bool have_focus_before_ = false;
  QPointer<QWidget> last_focus_;
  bool is_about_ = false;
  bool closing_ = false;
  bool returning_focus_ = false;
  QImage backdrop_;
  bool backdrop_stale_ = true;
  bool settle_pending_ = false;
  std::uint64_t backdrop_builds_ = 0;
  std::optional<Build> build_;
  QImage spare_;  // the picture shown before, reused for the next one
  bool retake_again_ = false;
  std::uint64_t build_generation_ = 0;  // results of older builds are dropped
  QTimer build_timer_;
  bool allocating_ = false;  // a worker is allocating a picture
  bool held_back_ = false;
  // The backing store's pixel format, which pictures are made in.
  QImage::Format screen_format_ = QImage::Format_Invalid;
};

}  // namespace app
