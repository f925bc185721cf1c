// A connection of its own to an X display and the root window of its screen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct xcb_connection_t;

struct XcbConnection {
  xcb_connection_t* connection = nullptr;
  uint32_t root = 0;
  int screenNumber = 0;

  // display: an X display name, or empty for $DISPLAY. None when no display
  // answers; the caller disconnects a connection it got.
  static std::optional<XcbConnection> open(const std::string& display);
};
