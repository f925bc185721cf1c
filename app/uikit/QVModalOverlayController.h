// Shows a widget in a modal overlay over a window's content: a dimmed
// background (black at 60 %) that takes every click without closing, the
// content sliding in from the bottom edge. Main thread.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class QVModalOverlayController {
 public:
  using Completion = std::function<void()>;

  QVModalOverlayController() = default;
  // Closes an overlay still shown, without its handlers.
  ~QVModalOverlayController();

  // The content replaces any earlier one; open runs once it is shown.
  void presentViewController(QWidget* content, QWidget* window, bool animated, Completion open);
  // Closes the overlay: its content is removed (and deleted), then close runs.
  void dismissViewControllerAnimated(bool animated, Completion close);

  QWidget* modalOverlay() const { return overlay_; }
  QWidget* content() const { return content_; }
  const Completion& modalOverlayOpenCompletion() const { return open_; }
  const Completion& modalOverlayCloseCompletion() const { return close_; }

 private:
  void overlayDidShow();
  void overlayDidClose();

  QPointer<QWidget> overlay_;
  QPointer<QWidget> content_;
  Completion open_;
  Completion close_;
  bool animated_ = false;
};
