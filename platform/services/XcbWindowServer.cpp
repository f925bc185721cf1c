/*
 * Lists an X screen's windows and monitors and composes pictures of it from the windows' own
 * pixmaps. The constructor opens the connection and, unless a compositing manager runs, has the
 * server keep each window's contents off screen, which picture depends on. listWindows does the
 * shared work: onScreenWindows reverses its order, and picture paints in that order over the
 * background, so that upper windows land last. A null connection_ means no display; the public
 * look-ups then answer empty, and the private helpers count on their callers having tested it.
 */
#include "platform/services/XcbWindowServer.h"

#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "base/QvTracerClient.h"
#include "platform/services/XcbConnection.h"

namespace {

// xcb allocates replies with malloc, so they are released with free and not delete.
template <class Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// A failed request gives a null reply, which stays a null pointer here; callers test it before
// use.
template <class Reply>
ReplyPtr<Reply> Owned(Reply* reply) {
  return ReplyPtr<Reply>(reply, &std::free);
}

// The intersection of two rectangles; width or height 0 when they do not meet.
WindowServerRect Intersection(const WindowServerRect& a, const WindowServerRect& b) {
  // The edges are summed in 64 bits, since x plus width can pass the int32_t range. Spans 0 to 100
  // and 60 to 160 give left 60 and width 40.
  const int64_t left = std::max(a.x, b.x);
  const int64_t top = std::max(a.y, b.y);
  const int64_t right = std::min<int64_t>(int64_t{a.x} + a.width, int64_t{b.x} + b.width);
  const int64_t bottom = std::min<int64_t>(int64_t{a.y} + a.height, int64_t{b.y} + b.height);
  // Rectangles that merely touch count as apart. All four fields are then 0, so picture needs to
  // test the width alone.
  if (right <= left || bottom <= top) return {};
  return {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right - left),
          static_cast<int32_t>(bottom - top)};
}

// Source over destination, both premultiplied.
uint32_t Over(uint32_t source, uint32_t destination) {
  const uint32_t alpha = source >> 24;
  if (alpha == 0xff) return source;
  uint32_t result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t s = (source >> shift) & 0xff;
    const uint32_t d = (destination >> shift) & 0xff;
    // Each channel, alpha included, is s + d * (255 - alpha) / 255, rounded to nearest by the 127.
    // 0x80800000 over 0xff0000ff keeps red at 128, makes blue (255 * 127 + 127) / 255 = 127 and
    // alpha 255: 0xff80007f. The cap keeps a colour larger than its alpha allows from spilling
    // into the next channel.
    result |= std::min<uint32_t>(0xff, s + (d * (0xff - alpha) + 127) / 0xff) << shift;
  }
  return result;
}

}  // namespace

XcbWindowServer::XcbWindowServer(const std::string& display) {
  const std::optional<XcbConnection> opened = XcbConnection::open(display);
  if (!opened) {
    QV_LOG_INFO("window server: no X display");
    return;
  }
  connection_ = opened->connection;
  root_ = opened->root;
  screenNumber_ = opened->screenNumber;

  // The Composite protocol wants the version agreed before other requests of the extension are
  // made. Without it the connection is kept, since windows and monitors can still be listed.
  auto version = Owned(xcb_composite_query_version_reply(
      connection_, xcb_composite_query_version(connection_, 0, 4), nullptr));
  if (!version) {
    QV_LOG_INFO("window server: no Composite extension, pictures show the background only");
    return;
  }
  // A compositing manager has redirected the windows itself; otherwise the
  // server keeps each window's picture for us.
  if (!compositingManagerRuns()) {
    // Automatic redirection leaves the server painting the windows on screen as before and ends
    // when this connection closes. No reply is awaited, so the flush is what sends the request
    // now.
    xcb_composite_redirect_subwindows(connection_, root_, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    xcb_flush(connection_);
  }
}

bool XcbWindowServer::compositingManagerRuns() {
  return connection_ && selectionOwned(connection_, screenNumber_);
}

// Asks through a short-lived connection, closed here on the way out, so no XcbWindowServer has to
// be made, which might itself redirect the windows.
bool XcbWindowServer::compositingManagerRunsOn(const std::string& display) {
  const std::optional<XcbConnection> opened = XcbConnection::open(display);
  if (!opened) return false;
  const bool runs = selectionOwned(opened->connection, opened->screenNumber);
  xcb_disconnect(opened->connection);
  return runs;
}

bool XcbWindowServer::selectionOwned(xcb_connection_t* connection, int screenNumber) {
  // By the window manager conventions a compositing manager owns one selection for each screen:
  // for screen 0 it is "_NET_WM_CM_S0". An owner of None means that no manager runs.
  const std::string name = "_NET_WM_CM_S" + std::to_string(screenNumber);
  auto atom = Owned(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr));
  if (!atom) return false;
  auto owner =
      Owned(xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr));
  return owner && owner->owner != XCB_NONE;
}

XcbWindowServer::~XcbWindowServer() {
  if (connection_) xcb_disconnect(connection_);
}

// Each name costs one round trip and then comes from atoms_. A failed request is remembered too,
// as XCB_ATOM_NONE, and is not asked again.
uint32_t XcbWindowServer::atom(const std::string& name) {
  const auto found = atoms_.find(name);
  if (found != atoms_.end()) return found->second;
  auto reply = Owned(xcb_intern_atom_reply(
      connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr));
  const uint32_t value = reply ? reply->atom : uint32_t{XCB_ATOM_NONE};
  atoms_[name] = value;
  return value;
}

// Reads at most 64 values. A missing property has format 0 and one of another type comes back
// without data, so both give an empty list, as does a window that has gone.
std::vector<uint32_t> XcbWindowServer::cardinals(uint32_t window, const std::string& property, uint32_t type) {
  auto reply = Owned(xcb_get_property_reply(
      connection_, xcb_get_property(connection_, 0, window, atom(property), type, 0, 64), nullptr));
  if (!reply || reply->format != 32) return {};
  const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
  // The value length is in bytes, hence the division by 4.
  return std::vector<uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

// A read of length 0 brings back just the type, which is None when the property is absent, so no
// data is transferred.
bool XcbWindowServer::hasProperty(uint32_t window, uint32_t property) {
  auto reply = Owned(xcb_get_property_reply(
      connection_, xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
  return reply && reply->type != XCB_ATOM_NONE;
}

// Answers the viewable top-level windows back to front, the order of the query tree reply. Each
// entry keeps both ids: frame for the pixels, window.number for the client inside.
std::vector<XcbWindowServer::Listed> XcbWindowServer::listWindows() {
  std::vector<Listed> listed;
  if (!connection_) return listed;
  auto tree = Owned(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
  if (!tree) return listed;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());
  std::vector<xcb_get_window_attributes_cookie_t> attributes;
  std::vector<xcb_get_geometry_cookie_t> geometries;
  for (int i = 0; i < count; ++i) {
    // All requests go out before the first reply is read, so the windows share the wait instead of
    // costing two round trips each. The replies are later matched by index, so each loop must
    // cover all children, skipped ones included.
    attributes.push_back(xcb_get_window_attributes(connection_, children[i]));
    geometries.push_back(xcb_get_geometry(connection_, children[i]));
  }
  const uint32_t wmState = atom("WM_STATE");
  // Window types by layer: what the user works in, then what frames it.
  const std::map<uint32_t, int32_t> layers = {
      {atom("_NET_WM_WINDOW_TYPE_NORMAL"), 0},   {atom("_NET_WM_WINDOW_TYPE_DIALOG"), 0},
      {atom("_NET_WM_WINDOW_TYPE_DESKTOP"), -1}, {atom("_NET_WM_WINDOW_TYPE_DOCK"), 20},
      {atom("_NET_WM_WINDOW_TYPE_UTILITY"), 3},  {atom("_NET_WM_WINDOW_TYPE_TOOLBAR"), 3}};
  constexpr int32_t kOtherLayer = 101;  // menus, tips and windows that bypass the manager
  for (int i = 0; i < count; ++i) {
    auto attribute = Owned(xcb_get_window_attributes_reply(connection_, attributes[i], nullptr));
    auto geometry = Owned(xcb_get_geometry_reply(connection_, geometries[i], nullptr));
    // A window destroyed since the tree was read has null replies. Input-only windows have no
    // pixels to show.
    if (!attribute || !geometry || attribute->map_state != XCB_MAP_STATE_VIEWABLE ||
        attribute->_class == XCB_WINDOW_CLASS_INPUT_ONLY) {
      continue;
    }
    Listed entry;
    entry.frame = children[i];
    entry.depth = geometry->depth;
    const int32_t border = geometry->border_width;
    // The position is that of the border's outer corner, but the size leaves the border out: a
    // width of 100 with border 2 gives bounds 104 wide.
    entry.window.bounds = {geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border};
    // The client is the top-level window itself, or the frame's child that
    // the window manager marked.
    uint32_t client = children[i];
    // A managed client carries WM_STATE. If the top-level window lacks it, its direct children are
    // searched from the topmost down; if none has it either, the top-level window itself counts as
    // the client.
    if (!hasProperty(client, wmState)) {
      auto inner = Owned(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, client), nullptr));
      const int innerCount = inner ? xcb_query_tree_children_length(inner.get()) : 0;
      for (int j = innerCount - 1; j >= 0; --j) {
        const xcb_window_t candidate = xcb_query_tree_children(inner.get())[j];
        if (hasProperty(candidate, wmState)) {
          client = candidate;
          break;
        }
      }
    }
    entry.window.number = client;
    const std::vector<uint32_t> types = cardinals(client, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM);
    if (!types.empty()) {
      // Only the first type, the one the client prefers, decides the layer: a dock gets 20, a type
      // missing from the table 101. A window with no type stays on layer 0 unless it is
      // override-redirect.
      const auto layer = layers.find(types.front());
      entry.window.layer = layer != layers.end() ? layer->second : kOtherLayer;
    } else if (attribute->override_redirect) {
      entry.window.layer = kOtherLayer;
    }
    const std::vector<uint32_t> pid = cardinals(client, "_NET_WM_PID", XCB_ATOM_CARDINAL);
    if (!pid.empty()) entry.window.pid = pid.front();
    // Opacity is read from the top-level window, not the client, as that is where a compositing
    // manager looks. The full 32-bit value maps to 1.0, and 0x7fffffff to about 0.5.
    const std::vector<uint32_t> opacity = cardinals(children[i], "_NET_WM_WINDOW_OPACITY", XCB_ATOM_CARDINAL);
    if (!opacity.empty()) entry.window.alpha = opacity.front() / 4294967295.0;
    auto wmClass = Owned(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, client, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
        nullptr));
    if (wmClass && wmClass->format == 8) {
      // Instance name, NUL, class name, NUL.
      const std::string text(static_cast<const char*>(xcb_get_property_value(wmClass.get())),
                             xcb_get_property_value_length(wmClass.get()));
      const size_t split = text.find('\0');
      // "xterm\0XTerm\0" gives "XTerm". c_str() ends the text at the next NUL, or at the string's
      // own terminator when the property lacks the last one.
      if (split != std::string::npos) entry.window.ownerName = std::string(text.c_str() + split + 1);
    }
    listed.push_back(std::move(entry));
  }
  return listed;
}

std::vector<WindowServerWindow> XcbWindowServer::onScreenWindows() {
  std::vector<WindowServerWindow> windows;
  for (Listed& entry : listWindows()) windows.push_back(std::move(entry.window));
  // The list comes back to front, while callers are promised front to back.
  std::reverse(windows.begin(), windows.end());
  return windows;
}

// An EDID base block holds four 18-byte descriptors at these offsets. One that starts with three
// zero bytes and the tag 0xfc carries the monitor name in its last 13 bytes.
std::optional<std::string> XcbWindowServer::monitorNameFromEdid(const std::vector<uint8_t>& edid) {
  constexpr size_t kDescriptors[] = {54, 72, 90, 108};
  for (const size_t at : kDescriptors) {
    // Checked for each descriptor, so a short block can still yield a name from an earlier one.
    if (edid.size() < at + 18) return std::nullopt;
    if (edid[at] != 0 || edid[at + 1] != 0 || edid[at + 2] != 0 || edid[at + 3] != 0xfc) continue;
    std::string name(edid.begin() + at + 5, edid.begin() + at + 18);
    // A newline ends a name shorter than 13 bytes and spaces pad it: "Desk 27\n" followed by
    // spaces gives "Desk 27". For a blank name find_last_not_of answers npos, and npos + 1 is 0,
    // so everything is erased and none is returned.
    name = name.substr(0, name.find('\n'));
    name.erase(name.find_last_not_of(' ') + 1);
    if (name.empty()) return std::nullopt;
    return name;
  }
  return std::nullopt;
}

std::vector<WindowServerMonitor> XcbWindowServer::monitors() {
  std::vector<WindowServerMonitor> list;
  if (!connection_) return list;
  // The last argument, 1, asks for active monitors only.
  auto reply = Owned(xcb_randr_get_monitors_reply(connection_, xcb_randr_get_monitors(connection_, root_, 1),
                                                  nullptr));
  if (!reply) return list;
  const uint32_t edidAtom = atom("EDID");
  for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
    WindowServerMonitor monitor;
    monitor.id = it.data->name;
    monitor.frame = {it.data->x, it.data->y, it.data->width, it.data->height};
    monitor.primary = it.data->primary != 0;
    if (xcb_randr_monitor_info_outputs_length(it.data) > 0) {
      const xcb_randr_output_t output = xcb_randr_monitor_info_outputs(it.data)[0];
      auto edid = Owned(xcb_randr_get_output_property_reply(
          connection_,
          xcb_randr_get_output_property(connection_, output, edidAtom, XCB_GET_PROPERTY_TYPE_ANY, 0, 64, 0, 0),
          nullptr));
      if (edid && edid->format == 8) {
        const uint8_t* data = xcb_randr_get_output_property_data(edid.get());
        monitor.name = monitorNameFromEdid(
            std::vector<uint8_t>(data, data + xcb_randr_get_output_property_data_length(edid.get())));
      }
    }
    list.push_back(std::move(monitor));
  }
  return list;
}

void XcbWindowServer::paintBackground(WindowServerPicture& picture, const WindowServerRect& rect) {
  // Opaque black stays in place when no root pixmap can be read.
  std::fill(picture.pixels.begin(), picture.pixels.end(), 0xff000000u);
  for (const char* property : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) {
    const std::vector<uint32_t> pixmap = cardinals(root_, property, XCB_ATOM_PIXMAP);
    if (pixmap.empty() || pixmap.front() == XCB_NONE) continue;
    auto image = Owned(xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap.front(), static_cast<int16_t>(rect.x),
                      static_cast<int16_t>(rect.y), static_cast<uint16_t>(rect.width),
                      static_cast<uint16_t>(rect.height), ~0u),
        nullptr));
    // The server refuses an area that reaches outside the pixmap, which leaves a null image. The
    // length test also rejects depths not stored as 4 bytes a pixel; either way the next property
    // is tried.
    if (!image || xcb_get_image_data_length(image.get()) != picture.width * picture.height * 4) continue;
    const auto* pixels = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image.get()));
    for (size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = pixels[i] | 0xff000000u;
    return;
  }
}

std::optional<WindowServerPicture> XcbWindowServer::picture(const WindowServerRect& rect,
                                                            const std::vector<uint32_t>& except) {
  if (!connection_ || rect.width <= 0 || rect.height <= 0) return std::nullopt;
  WindowServerPicture picture;
  picture.width = rect.width;
  picture.height = rect.height;
  picture.pixels.resize(static_cast<size_t>(rect.width) * rect.height);
  paintBackground(picture, rect);
  for (const Listed& entry : listWindows()) {
    // The ids to leave out are client numbers, as onScreenWindows reports them, not the frames'
    // ids.
    if (std::find(except.begin(), except.end(), entry.window.number) != except.end()) continue;
    const WindowServerRect part = Intersection(entry.window.bounds, rect);
    if (part.width == 0) continue;
    const xcb_pixmap_t pixmap = xcb_generate_id(connection_);
    // Naming the frame's pixmap brings the decoration along and gives the window's whole contents,
    // even where others cover it. Each call makes a new pixmap on the server, so each is freed
    // once its image is read.
    xcb_composite_name_window_pixmap(connection_, entry.frame, pixmap);
    auto image = Owned(xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap,
                      static_cast<int16_t>(part.x - entry.window.bounds.x),
                      static_cast<int16_t>(part.y - entry.window.bounds.y), static_cast<uint16_t>(part.width),
                      static_cast<uint16_t>(part.height), ~0u),
        nullptr));
    xcb_free_pixmap(connection_, pixmap);
    // A window unmapped since the list was read has no picture; depths
    // other than 24 and 32 bits are not composed.
    if (!image || xcb_get_image_data_length(image.get()) != part.width * part.height * 4) continue;
    const auto* pixels = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image.get()));
    const bool translucent = entry.depth == 32;
    for (int32_t row = 0; row < part.height; ++row) {
      // The target row is as long as the whole picture, the source row just as long as the part.
      // For a picture at x 100 and a part at x 130, writing starts at column 30.
      uint32_t* target = &picture.pixels[static_cast<size_t>(part.y - rect.y + row) * rect.width + (part.x - rect.x)];
      const uint32_t* source = pixels + static_cast<size_t>(row) * part.width;
      for (int32_t column = 0; column < part.width; ++column) {
        // Windows of depth 32 have real alpha and are blended. At depth 24 the top byte means
        // nothing, so it is forced to opaque.
        target[column] = translucent ? Over(source[column], target[column]) : (source[column] | 0xff000000u);
      }
    }
  }
  return picture;
}

// The position is in root coordinates, like the window bounds and monitor frames, so it can be
// compared with them directly.
std::optional<std::pair<int32_t, int32_t>> XcbWindowServer::pointer() {
  if (!connection_) return std::nullopt;
  xcb_query_pointer_reply_t* reply =
      xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr);
  if (!reply) return std::nullopt;
  const std::pair<int32_t, int32_t> at{reply->root_x, reply->root_y};
  std::free(reply);
  return at;
}
