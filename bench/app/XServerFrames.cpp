/*
 * Watches an X display for the first newly mapped top-level window of a given width and times the
 * drawing that lands on it. The constructor subscribes to window and damage events on the root,
 * then starts a thread that runs Read, which passes events to Handle. Arm must come before the
 * window is mapped, since Handle matches only map events that arrive afterwards; Wait then blocks
 * until drawing has settled. The mutex guards the match and the results that these threads share.
 */
#include "bench/app/XServerFrames.h"

#include <poll.h>
#include <unistd.h>
#include <xcb/damage.h>

#include <cstdlib>

namespace {

// Edges that merely touch don't count: spans 0..10 and 10..20 fail on 10 < 10. The 16-bit fields
// are promoted to int, so the sums can't wrap.
bool Overlaps(const xcb_rectangle_t& a, const xcb_rectangle_t& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

}  // namespace

// Blocks until the server has dealt with the request; a null error means success.
bool XServerFrames::Accepted(xcb_void_cookie_t request) {
  xcb_generic_error_t* error = xcb_request_check(connection_, request);
  std::free(error);
  return error == nullptr;
}

XServerFrames::XServerFrames(const std::string& display) {
  connection_ = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(connection_) || pipe(wake_) != 0) return;
  root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection_, &xcb_damage_id);
  if (!damage || !damage->present) return;
  // The server assigns event numbers at run time, so Handle adds this base to the damage event
  // code.
  damageEvent_ = damage->first_event;
  // The extension answers only a client that said which version it speaks.
  std::free(xcb_damage_query_version_reply(
      connection_, xcb_damage_query_version(connection_, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
      nullptr));
  // Maps and moves of the top-level windows, and every drawing on the screen
  // as a rectangle of its own.
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  if (!Accepted(xcb_change_window_attributes_checked(connection_, root_, XCB_CW_EVENT_MASK, &mask)) ||
      !Accepted(xcb_damage_create_checked(connection_, xcb_generate_id(connection_), root_,
                                          XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES)))
    return;
  started_ = true;
  reader_ = std::thread([this] { Read(); });
}

XServerFrames::~XServerFrames() {
  if (reader_.joinable()) {
    stop_ = true;
    const char byte = 0;
    // Read polls without a timeout, so stop_ alone wouldn't wake it; the byte does.
    if (write(wake_[1], &byte, 1) != 1) reader_.detach();
    if (reader_.joinable()) reader_.join();
  }
  for (const int end : wake_) {
    if (end >= 0) close(end);
  }
  if (connection_) xcb_disconnect(connection_);
}

void XServerFrames::Arm(int width) {
  std::lock_guard<std::mutex> lock(mutex_);
  width_ = width;
  window_ = 0;
  seen_ = {};
}

// Each new drawing pushes the deadline back: with quiet at 100 ms, drawings at 250 and 300 ms end
// the wait at 400 ms, unless the timeout comes first. With no drawing it lasts the full timeout.
XServerFrames::Seen XServerFrames::Wait(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  const Clock::time_point until = Clock::now() + timeout;
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (now >= until) break;
    if (seen_.lastFrame && now - *seen_.lastFrame >= quiet) break;
    changed_.wait_until(lock, seen_.lastFrame ? std::min(until, *seen_.lastFrame + quiet) : until);
  }
  return seen_;
}

void XServerFrames::Read() {
  const int fd = xcb_get_file_descriptor(connection_);
  while (!stop_ && !xcb_connection_has_error(connection_)) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) break;
    // Drain the queue fully: one socket read can queue several events, and poll doesn't report
    // those already read.
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      Handle(event);
      std::free(event);
    }
  }
}

void XServerFrames::Handle(xcb_generic_event_t* event) {
  const Clock::time_point now = Clock::now();
  // The top bit only marks events sent by another client.
  const uint8_t type = event->response_type & 0x7f;
  if (type == XCB_MAP_NOTIFY) {
    const auto* mapped = reinterpret_cast<xcb_map_notify_event_t*>(event);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (window_ != 0 || width_ < 0) return;
    }
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, mapped->window), nullptr);
    if (!geometry) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // The lock was released during the round trip, so Arm may have run meanwhile; check again.
    if (window_ == 0 && geometry->width == width_) {
      window_ = mapped->window;
      frame_ = {geometry->x, geometry->y, geometry->width, geometry->height};
      seen_.mapped = now;
      changed_.notify_all();
    }
    std::free(geometry);
  } else if (type == XCB_CONFIGURE_NOTIFY) {
    const auto* moved = reinterpret_cast<xcb_configure_notify_event_t*>(event);
    std::lock_guard<std::mutex> lock(mutex_);
    // Damage is reported in root coordinates, so the frame must follow the window as it moves.
    if (moved->window == window_) frame_ = {moved->x, moved->y, moved->width, moved->height};
  } else if (type == damageEvent_ + XCB_DAMAGE_NOTIFY) {
    const auto* damage = reinterpret_cast<xcb_damage_notify_event_t*>(event);
    std::lock_guard<std::mutex> lock(mutex_);
    // Any drawing over the frame counts, whichever window made it.
    if (window_ == 0 || !Overlaps(damage->area, frame_)) return;
    if (!seen_.firstFrame) seen_.firstFrame = now;
    seen_.lastFrame = now;
    ++seen_.drawings;
    changed_.notify_all();
  }
}
