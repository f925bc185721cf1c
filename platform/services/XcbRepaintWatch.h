// Whether the windows on an area of an X display's screen have drawn it anew
// after a window over it went: through a connection of its own and the Damage
// extension on the root window (which reports drawing into any window on the
// screen, the server's painting of backgrounds included). Made while the
// window still shows, told once it is gone. Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/services/WindowServer.h"

struct xcb_connection_t;

class XcbRepaintWatch {
 public:
  // Watches area (root coordinates, device pixels) of display (empty for
  // $DISPLAY) from now on: whatever the caller drew before has reached the
  // server. Without a display or the extension nothing is watched.
  explicit XcbRepaintWatch(const WindowServerRect& area, const std::string& display = std::string());
  ~XcbRepaintWatch();
  XcbRepaintWatch(const XcbRepaintWatch&) = delete;
  XcbRepaintWatch& operator=(const XcbRepaintWatch&) = delete;

  bool watching() const { return damage_ != 0; }
  // The connection's socket, readable when the server reported drawing; -1
  // when nothing is watched.
  int fileDescriptor() const;
  // The window over the area has gone (the server has taken it away): the
  // parts of the area where no window lies need no drawing.
  void windowGone();
  // Takes in what the server reported so far; true once every pixel of the
  // area has been drawn since the watch began, the parts under no window
  // left aside once the window went.
  bool repainted();
  // How many pixels are still to be drawn.
  size_t undrawn() const { return left_; }

 private:
  void drawn(const WindowServerRect& rect);

  xcb_connection_t* connection_ = nullptr;
  uint32_t damage_ = 0;
  uint8_t firstEvent_ = 0;
  uint32_t root_ = 0;
  WindowServerRect area_;
  // One flag per pixel of the area: drawn since the watch began, or nothing
  // to wait for.
  std::vector<bool> drawn_;
  size_t left_ = 0;
};
