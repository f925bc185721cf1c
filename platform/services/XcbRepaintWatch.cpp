/*
 * Counts down the pixels of an area until each has been drawn. The constructor subscribes to
 * Damage reports on the root window; repainted drains them and lets drawn flag the pixels they
 * cover, while windowGone flags those that no window covers. Both lower left_ just when a flag
 * turns true, so left_ stays the number of false flags however often a pixel is reported. While
 * damage_ is 0 nothing is watched, and these calls return early.
 */
#include "platform/services/XcbRepaintWatch.h"

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

#include "platform/services/XcbConnection.h"

XcbRepaintWatch::XcbRepaintWatch(const WindowServerRect& area, const std::string& display)
    : area_(area),
      drawn_(static_cast<size_t>(std::max(area.width, 0)) * std::max(area.height, 0)),
      left_(drawn_.size()) {
  const std::optional<XcbConnection> opened = XcbConnection::open(display);
  if (!opened) return;
  connection_ = opened->connection;
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection_, &xcb_damage_id);
  // The version must be asked before the extension is used.
  xcb_damage_query_version_reply_t* version = extension && extension->present
      ? xcb_damage_query_version_reply(connection_, xcb_damage_query_version(connection_, 1, 1), nullptr)
      : nullptr;
  if (!version) return;
  std::free(version);
  firstEvent_ = extension->first_event;
  damage_ = xcb_generate_id(connection_);
  // Raw rectangles report each drawing as it happens, with no need to subtract the damage before
  // more reports come.
  xcb_damage_create(connection_, damage_, opened->root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
  // The server reports the whole root window as drawn as the watch begins:
  // that report is read and dropped.
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection_)) std::free(event);
  root_ = opened->root;
}

// The round trips here can move waiting reports from the socket into xcb's queue, where the
// descriptor no longer shows them, so call repainted afterwards.
void XcbRepaintWatch::windowGone() {
  if (!damage_) return;
  std::vector<bool> covered(drawn_.size());
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
  const int count = tree ? xcb_query_tree_children_length(tree) : 0;
  const xcb_window_t* children = tree ? xcb_query_tree_children(tree) : nullptr;
  for (int i = 0; i < count; ++i) {
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, children[i]), nullptr);
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, children[i]), nullptr);
    if (attributes && geometry && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
        attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT) {
      const int32_t border = geometry->border_width;
      const int32_t left = std::max<int32_t>(geometry->x, area_.x) - area_.x;
      const int32_t top = std::max<int32_t>(geometry->y, area_.y) - area_.y;
      // X gives the position of the border's outer corner but a size without borders. With area x
      // 100 and width 50, a window at 120, 20 wide with border 1, covers columns 20 to 41.
      const int32_t right = std::min(geometry->x + geometry->width + 2 * border, area_.x + area_.width) - area_.x;
      const int32_t bottom = std::min(geometry->y + geometry->height + 2 * border, area_.y + area_.height) - area_.y;
      for (int32_t y = top; y < bottom; ++y) {
        for (int32_t x = left; x < right; ++x) covered[static_cast<size_t>(y) * area_.width + x] = true;
      }
    }
    std::free(attributes);
    std::free(geometry);
  }
  std::free(tree);
  for (size_t i = 0; i < covered.size(); ++i) {
    if (!covered[i] && !drawn_[i]) {
      drawn_[i] = true;
      --left_;
    }
  }
}

XcbRepaintWatch::~XcbRepaintWatch() {
  if (connection_) xcb_disconnect(connection_);
}

int XcbRepaintWatch::fileDescriptor() const {
  return damage_ ? xcb_get_file_descriptor(connection_) : -1;
}

bool XcbRepaintWatch::repainted() {
  if (!damage_) return false;
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
    // The top bit marks events sent by SendEvent and is masked off before the type is compared.
    if ((event->response_type & 0x7f) == firstEvent_ + XCB_DAMAGE_NOTIFY) {
      const auto* notify = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
      drawn({notify->area.x, notify->area.y, notify->area.width, notify->area.height});
    }
    std::free(event);
  }
  // An empty area has nothing left from the start, so a working watch answers true at once.
  return left_ == 0;
}

void XcbRepaintWatch::drawn(const WindowServerRect& rect) {
  const int32_t left = std::max(rect.x, area_.x) - area_.x;
  const int32_t top = std::max(rect.y, area_.y) - area_.y;
  const int32_t right = std::min(rect.x + rect.width, area_.x + area_.width) - area_.x;
  const int32_t bottom = std::min(rect.y + rect.height, area_.y + area_.height) - area_.y;
  for (int32_t y = top; y < bottom; ++y) {
    for (int32_t x = left; x < right; ++x) {
      // vector<bool> yields a proxy here, so assigning to pixel writes the flag in drawn_.
      auto pixel = drawn_[static_cast<size_t>(y) * area_.width + x];
      if (!pixel) {
        pixel = true;
        --left_;
      }
    }
  }
}
