#pragma once

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>

#include "ui/focus.h"

namespace app {

// The layer over the whole main window that shows one dialog at a time. Opening replaces the
// open dialog; the focus that was held before the first dialog opened is given back when the
// dialog closes, or the list gets it when that element is gone. A dialog closes itself by
// closing or deleting its widget.
//
// While a dialog is open the layer paints what lies under it (the window's content and the
// dialog's dim and shadow) from a picture taken once, instead of the window repainting its
// whole content under the dim every frame. The picture is taken again when any state changes
// (every ui::Entity notify, and once more a turn later), when backdrop_changed() is called, on
// resize, palette, font and style changes and moves of the dialog's panel, and at the latest
// every kBackdropRetake.
class DialogHost : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kBackdropRetake{1000};

  // `focus_list` gives focus to the left pane.
  DialogHost(QWidget* window, std::function<void()> focus_list);

  // Shows `dialog` (built by the caller, who focused an element inside it). `build` runs
  // after the focus to restore was saved, so the dialog's constructor may move focus.
  void show_dialog(const std::function<QWidget*(QWidget* layer)>& build, bool is_about = false);
  void close_dialog();
  // Pulls focus back into the open dialog; `preferred` first when usable.
  void keep_focus_in_dialog(QWidget* preferred = nullptr);

  bool is_open() const { return !dialog_.isNull(); }
  bool is_about() const { return is_about_; }
  QWidget* dialog() const { return dialog_; }
  // Whether `widget` lies inside the dialog layer.
  bool contains_widget(const QWidget* widget) const;
  // What lies under the dialog changed without a state notify (timers, icons): takes the
  // picture again.
  void backdrop_changed();
  // How many times the picture was taken (for tests).
  std::uint64_t backdrop_builds() const { return backdrop_builds_; }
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
  bool usable(const QWidget* widget) const;
  void place();
  void drop_dialog();
  void build_backdrop(QImage::Format format);
  void state_changed();

  QWidget* window_;
  std::function<void()> focus_list_;
  QPointer<QWidget> dialog_;
  QPointer<QWidget> focus_before_;
  bool have_focus_before_ = false;
  QPointer<QWidget> last_focus_;
  bool is_about_ = false;
  bool closing_ = false;
  QImage backdrop_;
  bool backdrop_stale_ = true;
  bool settle_pending_ = false;
  QTimer backdrop_timer_;
  std::uint64_t backdrop_builds_ = 0;
};

}  // namespace app
