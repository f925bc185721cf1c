/*
 * Each focus change the application reports moves the top-level widget behind the focused window
 * to the back of windows_, and lastUsed() searches that list from the back for the first one still
 * visible.
 */
#include "app/shell/QVRecentWindows.h"

#include <QApplication>
#include <QWindow>

#include <algorithm>

QVRecentWindows::QVRecentWindows(QObject* parent) : QObject(parent) {
  connect(qApp, &QGuiApplication::focusWindowChanged, this, &QVRecentWindows::focusWindowChanged);
}

void QVRecentWindows::focusWindowChanged(QWindow* window) {
  if (!window) return;
  QWidget* used = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->windowHandle() == window) used = widget;
  }
  if (!used) return;
  const Qt::WindowType type = used->windowType();
  if (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool) return;
  // Removing the old entry first keeps a widget listed once; pointers to destroyed widgets go with
  // it.
  std::erase_if(windows_, [used](const QPointer<QWidget>& known) { return !known || known == used; });
  windows_.emplace_back(used);
}

QWidget* QVRecentWindows::lastUsed() const {
  const auto shown = std::find_if(windows_.rbegin(), windows_.rend(), [](const QPointer<QWidget>& window) {
    return window && window->isVisible();
  });
  return shown == windows_.rend() ? nullptr : shown->data();
}
