// Listings of the displays, the applications with windows and a process's
// windows, as records a caller shows. Plain functions of the window
// server's lists.
#pragma once

#include <QRectF>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/clip/QVDisplayList.h"
#include "platform/services/WindowServer.h"

class QVGlobalMonitor {
 public:
  struct Monitor {
    uint32_t monitorId = 0;
    std::optional<std::string> monitorName;
    bool operator==(const Monitor&) const = default;
  };
  struct Application {
    int64_t appId = 0;
    std::string appName;
    // The icon theme's name for the application's icon.
    std::string appIcon;
    bool operator==(const Application&) const = default;
  };
  struct Window {
    std::string winName;
    // The owning process (the number asked for).
    int64_t winNumber = 0;
    // Screen coordinates.
    QRectF winFrame;
    bool operator==(const Window&) const = default;
  };

  // At most 16.
  static std::vector<Monitor> monitorList(const std::vector<WindowServerMonitor>& monitors);
  // Each process that owns a visible window once, front to back; never this
  // process, windows without owner name or fully transparent, nor the
  // desktop's own owners.
  static std::vector<Application> applicationList(const std::vector<WindowServerWindow>& windows,
                                                  int64_t ownPid);
  // None for an unknown display.
  static std::optional<WindowServerRect> monitorFrame(const std::vector<WindowServerMonitor>& monitors,
                                                      uint32_t monitorId);
  // The windows of one process, front to back; "windows" carry logical
  // bounds, flipped into screen coordinates.
  static std::vector<Window> windowsForPid(const std::vector<WindowServerWindow>& windows, int64_t pid,
                                           const QVDisplayList& displays);
};
