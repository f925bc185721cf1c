// Where a new window appears: centred on the window it belongs to (its parent
// widget's window, else the window it is transient for), else on the screen
// under the pointer, so that it never opens at a screen's corner where no
// window manager places it. Installed on the application, it centres each
// top-level window once, at its first showing, unless the window was moved
// before (a window that places itself keeps its place). Main thread.
#pragma once

#include <QObject>
#include <QRect>

class QWidget;

class QVWindowPlacement final : public QObject {
 public:
  // Owned by the application; watches every window from now on.
  static void install();
  // The frame of the size centred in the area, kept inside it when it fits.
  static QRect centredFrame(const QSize& size, const QRect& area);
  // Centres the window on the window it belongs to, else on the pointer's
  // screen (its available area).
  static void centre(QWidget& window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  using QObject::QObject;
};
