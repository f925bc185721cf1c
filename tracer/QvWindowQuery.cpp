/*
 * Answers questions about an X11 window with blocking round trips to the server, over a connection
 * that lives only for the one call. A request that fails yields a null reply, which the public
 * functions turn into false or the null rectangle.
 */
#include "tracer/QvWindowQuery.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// xcb allocates replies with malloc, so they must go back through free, not delete.
struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

class XcbConnection {
 public:
  // xcb_connect returns an object even on failure, so IsOpen asks for its error state and the
  // destructor disconnects in either case.
  XcbConnection() : connection_(xcb_connect(nullptr, nullptr)) {}
  ~XcbConnection() { xcb_disconnect(connection_); }
  XcbConnection(const XcbConnection&) = delete;
  XcbConnection& operator=(const XcbConnection&) = delete;

  // False when no display could be opened.
  bool IsOpen() const { return xcb_connection_has_error(connection_) == 0; }

  Reply<xcb_get_window_attributes_reply_t> Attributes(uint32_t window) const {
    if (!IsOpen()) return nullptr;
    return Reply<xcb_get_window_attributes_reply_t>(xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, window), nullptr));
  }

  Reply<xcb_get_geometry_reply_t> Geometry(uint32_t window) const {
    if (!IsOpen()) return nullptr;
    return Reply<xcb_get_geometry_reply_t>(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
  }

  // 0 for fully transparent up to 0xFFFFFFFF; opaque when the window sets no opacity.
  uint32_t Opacity(uint32_t window) const {
    constexpr char kName[] = "_NET_WM_WINDOW_OPACITY";
    // The 1 means only if it exists: the server creates no atom, and without one no window can
    // carry the property.
    Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 1, sizeof kName - 1, kName), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE) return UINT32_MAX;
    Reply<xcb_get_property_reply_t> property(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, atom->atom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    // A missing property, or one of another type, has a value length of 0 and so counts as opaque.
    if (!property || xcb_get_property_value_length(property.get()) < 4) return UINT32_MAX;
    uint32_t value;
    std::memcpy(&value, xcb_get_property_value(property.get()), sizeof value);
    return value;
  }

  // The origin of window in the coordinates of root; false when unknown.
  bool Origin(uint32_t window, uint32_t root, int16_t& x, int16_t& y) const {
    // Geometry gives a position relative to the parent window, so the window's own point (0, 0) is
    // translated to root instead.
    Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, root, 0, 0), nullptr));
    if (!origin) return false;
    x = origin->dst_x;
    y = origin->dst_y;
    return true;
  }

 private:
  xcb_connection_t* connection_;
};

}  // namespace

bool IsWindow(uint32_t window) {
  return XcbConnection().Attributes(window) != nullptr;
}

bool IsVisible(uint32_t window) {
  XcbConnection connection;
  auto attributes = connection.Attributes(window);
  // Viewable means that the window and all its ancestors are mapped. Opacity does not check the
  // connection itself, so it is asked only after both replies have arrived.
  if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE || !connection.Geometry(window))
    return false;
  return connection.Opacity(window) > 0;
}

QvRect GetWindowRect(uint32_t window) {
  XcbConnection connection;
  auto geometry = connection.Geometry(window);
  int16_t x, y;
  // Origin sets x and y only when it returns true; the early return keeps them from being read
  // unset.
  if (!geometry || !connection.Origin(window, geometry->root, x, y)) return kQvRectNull;
  return {static_cast<double>(x), static_cast<double>(y), static_cast<double>(geometry->width),
          static_cast<double>(geometry->height)};
}
