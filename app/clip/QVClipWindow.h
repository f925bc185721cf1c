// The frameless, translucent window that covers one display during a clip:
// above every other window (it bypasses the window manager), it takes the
// keyboard while it is key so that Escape reaches the clip. Window-level
// pointer events of the left button, and moves, go to the mouse delegate;
// the rest are dropped. Main thread.
#pragma once

#include <QWidget>

class QVClipWindowMouseEventDelegate {
 public:
  virtual ~QVClipWindowMouseEventDelegate() = default;
  virtual void clipWindowMouseEvent(QMouseEvent& event) = 0;
};

class QVClipWindow final : public QWidget {
 public:
  // frame: the display's frame in Qt's global coordinates.
  explicit QVClipWindow(const QRect& frame);
  ~QVClipWindow() override { orderOut(); }

  // May be null; must outlive the window otherwise.
  void setMouseDelegate(QVClipWindowMouseEventDelegate* delegate) { mouseDelegate_ = delegate; }
  // Shows the window in front and takes the keyboard.
  void makeKeyAndOrderFront();
  // Hides the window and gives the keyboard back.
  void orderOut();
  bool isKeyWindow() const { return keyWindow_ == this; }

 protected:
  void mousePressEvent(QMouseEvent* event) override { forward(*event); }
  void mouseReleaseEvent(QMouseEvent* event) override { forward(*event); }
  void mouseMoveEvent(QMouseEvent* event) override { forward(*event); }

 private:
  void forward(QMouseEvent& event);

  // The one selection window that holds the keyboard.
  static inline QVClipWindow* keyWindow_ = nullptr;
  QVClipWindowMouseEventDelegate* mouseDelegate_ = nullptr;
};
