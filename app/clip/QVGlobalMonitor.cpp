/*
 * Turns the window server's display and window records into the smaller records a caller shows,
 * keeping the order of the input. The functions hold no state between calls: each works on the
 * lists passed in, so results agree with each other only when they come from the same snapshot.
 * Only the window listing converts coordinates; a display's frame is handed back as it came.
 */
#include "app/clip/QVGlobalMonitor.h"

#include <QString>
#include <algorithm>
#include <set>

namespace {

// Owners that are the desktop itself rather than an application.
const std::set<std::string>& SkippedOwners() {
  static const std::set<std::string> owners = {"SystemUIServer", "Window Server", "Main Menu", "Dock"};
  return owners;
}

}  // namespace

std::vector<QVGlobalMonitor::Monitor> QVGlobalMonitor::monitorList(const std::vector<WindowServerMonitor>& monitors) {
  constexpr size_t kMostMonitors = 16;
  std::vector<Monitor> list;
  for (size_t i = 0; i < monitors.size() && i < kMostMonitors; ++i) {
    list.push_back({monitors[i].id, monitors[i].name});
  }
  return list;
}

std::vector<QVGlobalMonitor::Application> QVGlobalMonitor::applicationList(
    const std::vector<WindowServerWindow>& windows, int64_t ownPid) {
  std::vector<Application> list;
  std::set<int64_t> listed;
  for (const WindowServerWindow& window : windows) {
    // The test for a missing owner name must stay ahead of the lookup that dereferences it.
    if (window.alpha == 0 || !window.ownerName || window.pid == ownPid || SkippedOwners().count(*window.ownerName) ||
        listed.count(window.pid)) {
      continue;
    }
    // A process is marked only once one of its windows has passed the filter, so a transparent
    // first window doesn't hide the process when a visible one follows.
    listed.insert(window.pid);
    // The icon name is the owner name in lower case, so "Firefox" gives "firefox"; going through
    // QString lowers letters beyond ASCII too.
    list.push_back({window.pid, *window.ownerName, QString::fromStdString(*window.ownerName).toLower().toStdString()});
  }
  return list;
}

std::optional<WindowServerRect> QVGlobalMonitor::monitorFrame(const std::vector<WindowServerMonitor>& monitors,
                                                              uint32_t monitorId) {
  const auto found = std::find_if(monitors.begin(), monitors.end(),
                                  [&](const WindowServerMonitor& monitor) { return monitor.id == monitorId; });
  if (found == monitors.end()) return std::nullopt;
  return found->frame;
}

std::vector<QVGlobalMonitor::Window> QVGlobalMonitor::windowsForPid(const std::vector<WindowServerWindow>& windows,
                                                                    int64_t pid, const QVDisplayList& displays) {
  std::vector<Window> list;
  for (const WindowServerWindow& window : windows) {
    if (window.pid != pid) continue;
    const QRectF bounds(window.bounds.x, window.bounds.y, window.bounds.width, window.bounds.height);
    // Unlike the application list, this keeps transparent windows and those without an owner name,
    // which get an empty one.
    list.push_back({window.ownerName.value_or(""), pid, displays.flip(bounds)});
  }
  return list;
}
