// The X server as the screen clip sees it: the on-screen windows, the monitors
// and pictures of a part of the screen with chosen windows left out. All
// rectangles are in root coordinates (device pixels, origin top-left, y down).
// Main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct WindowServerRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const WindowServerRect&) const = default;
};

// A viewable top-level client window.
struct WindowServerWindow {
  // The client window's X id.
  uint32_t number = 0;
  // The frame (the client with its decoration) in root coordinates.
  WindowServerRect bounds;
  // 0 for a normal or dialog window; docks, panels, the desktop and windows
  // that bypass the window manager lie on other layers.
  int32_t layer = 0;
  // _NET_WM_PID; 0 when the window does not say.
  int64_t pid = 0;
  // The class part of WM_CLASS; none when the window has none.
  std::optional<std::string> ownerName;
  // _NET_WM_WINDOW_OPACITY as 0 to 1; 1 when not set.
  double alpha = 1.0;
};

// A RandR monitor.
struct WindowServerMonitor {
  uint32_t id = 0;
  WindowServerRect frame;
  bool primary = false;
  // The product name from the first output's EDID; none when it has none.
  std::optional<std::string> name;
};

// Premultiplied ARGB, 32 bits a pixel, rows top to bottom.
struct WindowServerPicture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;
};

class WindowServer {
 public:
  virtual ~WindowServer() = default;
  // Front to back.
  virtual std::vector<WindowServerWindow> onScreenWindows() = 0;
  virtual std::vector<WindowServerMonitor> monitors() = 0;
  // The rectangle as the on-screen windows show it over the root background,
  // those numbered in "except" left out; none for an empty rectangle or
  // without a server.
  virtual std::optional<WindowServerPicture> picture(const WindowServerRect& rect,
                                                     const std::vector<uint32_t>& except) = 0;
};
