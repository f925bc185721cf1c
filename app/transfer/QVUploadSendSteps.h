// The steps both upload windows take when the user sends: the binder check
// with its alert, and the slide up out of the top of the screen before the
// window closes and the uploads are queued. Main thread.
#pragma once

#include <QRect>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QVBinder;
class QWidget;

class QVUploadSendSteps final {
 public:
  // The organisation's word for a binder.
  static QString binderWord();
  // "Please select a <binder> you want to save!".
  static QString selectBinderMessage();
  // False, with the alert on window, when nothing is chosen.
  static bool requireBinders(QWidget* window, const std::vector<std::shared_ptr<QVBinder>>& binders);
  // The frame that keeps the window's left and size and puts its bottom on
  // the top of the screen.
  static QRect sentAwayFrame(const QRect& frame, const QRect& screen);
  // Slides the window there, then closes it and runs then (once).
  static void slideAway(QWidget* window, int milliseconds, std::function<void()> then);
};
