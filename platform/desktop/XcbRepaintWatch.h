// Whether the windows on an area of an X display's screen have drawn it anew
// since the watch was made: through a connection of its own and the Damage
// extension on the root window (which reports drawing into any window on the
// screen). Made once a window over the area is gone, it waits for the windows
// it uncovered: the parts where no window lies show the root's background,
// which the server painted as the window went. Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "WindowServer.h"

struct xcb_connection_t;

class XcbRepaintWatch {
 public:
  // Watches area (root coordinates, device pixels) of display (empty for
  // $DISPLAY). Without a display or the extension nothing is watched.
  explicit XcbRepaintWatch(const WindowServerRect& area, const std::string& display = std::string());
  ~XcbRepaintWatch();
  XcbRepaintWatch(const XcbRepaintWatch&) = delete;
  XcbRepaintWatch& operator=(const XcbRepaintWatch&) = delete;

  bool watching() const { return damage_ != 0; }
  // The connection's socket, readable when the server reported drawing; -1
  // when nothing is watched.
  int fileDescriptor() const;
  // Takes in what the server reported so far; true once every pixel of the
  // area that lies under a window has been drawn since the watch began.
  bool repainted();
  // How many pixels are still to be drawn.
  size_t undrawn() const { return left_; }

 private:
  void drawn(const WindowServerRect& rect);
  // Counts the pixels under no viewable top-level window as drawn.
  void leaveOutTheBackground(uint32_t root);

  xcb_connection_t* connection_ = nullptr;
  uint32_t damage_ = 0;
  uint8_t firstEvent_ = 0;
  WindowServerRect area_;
  // One flag per pixel of the area: drawn since the watch began, or nothing
  // to wait for.
  std::vector<bool> drawn_;
  size_t left_ = 0;
};
