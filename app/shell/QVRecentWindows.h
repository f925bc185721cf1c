// The application's windows in the order the user was last in them (had the
// keyboard there), so that a new start can bring back the one the user left.
// Menus, tooltips and other popups do not count. Main thread, after the
// QApplication.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

class QWindow;

class QVRecentWindows final : public QObject {
 public:
  explicit QVRecentWindows(QObject* parent = nullptr);

  // The window the user was in last among those still shown (a minimised
  // one counts); none when no such window is.
  QWidget* lastUsed() const;

 private:
  void focusWindowChanged(QWindow* window);

  std::vector<QPointer<QWidget>> windows_;  // the most recent last
};
