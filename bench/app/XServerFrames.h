// A window's first frames as the X server sees them, watched from a client of
// its own beside the application: when a top-level window of a given width is
// mapped, and when the server first draws into its frame after that. The
// drawing is read through the DAMAGE extension on the root window, which,
// with no compositor redirecting windows, hears of everything drawn on the
// screen; only the event stream is read, nothing of the screen, so the watch
// adds no work to the server beyond its events. Events are read on a thread
// of its own and stamped as they arrive.
#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class XServerFrames {
 public:
  using Clock = std::chrono::steady_clock;
  struct Seen {
    std::optional<Clock::time_point> mapped;      // the window was mapped
    std::optional<Clock::time_point> firstFrame;  // the first drawing into its frame after that
    std::optional<Clock::time_point> lastFrame;   // the last drawing into it seen so far
    int drawings = 0;                             // drawings into its frame since it was mapped
  };

  // Connects to the display (":N"); started() tells whether it could and the
  // server has DAMAGE.
  explicit XServerFrames(const std::string& display);
  ~XServerFrames();
  XServerFrames(const XServerFrames&) = delete;
  XServerFrames& operator=(const XServerFrames&) = delete;

  bool started() const { return started_; }
  // Forgets what was seen: the next top-level window mapped that is this wide
  // is the one watched.
  void Arm(int width);
  // What was seen of the armed window once it was mapped and drawn and then
  // nothing more was drawn into it for the quiet time, or once the time ran
  // out.
  Seen Wait(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout);

 private:
  bool Accepted(xcb_void_cookie_t request);
  void Read();
  void Handle(xcb_generic_event_t* event);

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  uint8_t damageEvent_ = 0;
  bool started_ = false;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
  std::thread reader_;

  std::mutex mutex_;
  std::condition_variable changed_;
  int width_ = -1;
  xcb_window_t window_ = 0;
  xcb_rectangle_t frame_{};
  Seen seen_;
};
