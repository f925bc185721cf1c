// Escape and the window manager's close (its close control, Alt+F4, a pager's
// close) answer as a window's Cancel or Close button does, so a window never
// goes away by one road with less than its button does (a cancelled upload
// left running, a recorded clip left on disk, a question left unanswered).
// The window manager's close is refused and the action runs in its place: the
// action decides whether and how the window goes. The program's own close of
// the window passes untouched. Installed on a window, it sees the Escape that
// no widget inside took (a field that uses Escape keeps it). Main thread.
#pragma once

#include <QObject>
#include <functional>

class QAbstractButton;
class QWidget;

class QVWindowCancel final : public QObject {
 public:
  // The helper is the window's child and goes with it.
  static void install(QWidget& window, std::function<void()> cancel);
  // Presses the button, as a click would, while the user could click it
  // (shown and enabled); otherwise both do nothing.
  static void install(QWidget& window, QAbstractButton& button);
  // Escape and the window manager's close do what the window's own close
  // does.
  static void installClose(QWidget& window);

 private:
  QVWindowCancel(QWidget& window, std::function<void()> cancel);
  bool eventFilter(QObject* watched, QEvent* event) override;

  QWidget& window_;
  std::function<void()> cancel_;
};
