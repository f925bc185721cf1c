/*
 * Opens a display and walks the server's screen list to the default screen for its root window.
 */
#include "platform/services/XcbConnection.h"

#include <xcb/xcb.h>

std::optional<XcbConnection> XcbConnection::open(const std::string& display) {
  XcbConnection opened;
  opened.connection = xcb_connect(display.empty() ? nullptr : display.c_str(), &opened.screenNumber);
  if (xcb_connection_has_error(opened.connection)) {
    // xcb_connect answers an object even on failure, and it must be disconnected to be freed.
    xcb_disconnect(opened.connection);
    return std::nullopt;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(opened.connection));
  for (int i = 0; i < opened.screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
  opened.root = screens.data->root;
  return opened;
}
