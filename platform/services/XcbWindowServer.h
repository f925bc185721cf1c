// The window server on an X display, through a connection of its own (so it
// works whatever Qt's platform is). Window pictures come from Composite: when
// no compositing manager redirects the windows, this connection redirects
// them automatically from its making on (so their pictures are painted by
// the time a clip takes one) until it is destroyed. Main thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/services/WindowServer.h"

struct xcb_connection_t;

class XcbWindowServer final : public WindowServer {
 public:
  // display: an X display name, or empty for $DISPLAY. Without a display the
  // lists are empty and there are no pictures.
  explicit XcbWindowServer(const std::string& display = std::string());
  ~XcbWindowServer() override;
  XcbWindowServer(const XcbWindowServer&) = delete;
  XcbWindowServer& operator=(const XcbWindowServer&) = delete;

  bool connected() const { return connection_ != nullptr; }

  std::vector<WindowServerWindow> onScreenWindows() override;
  std::vector<WindowServerMonitor> monitors() override;
  std::optional<WindowServerPicture> picture(const WindowServerRect& rect,
                                             const std::vector<uint32_t>& except) override;

  // A compositing manager owns the screen's "_NET_WM_CM_S<n>" selection: it
  // blends translucent windows over what lies below. False without a server.
  bool compositingManagerRuns();
  // The same asked of display (empty for $DISPLAY) through a connection of
  // its own that redirects nothing: making a window server and dropping it
  // redirects every window and gives them back, which repaints the screen.
  static bool compositingManagerRunsOn(const std::string& display = std::string());

  // The pointer in root coordinates; none without a server.
  std::optional<std::pair<int32_t, int32_t>> pointer();

  // The monitor name of an EDID block (its 0xFC descriptor); none when the
  // block is short or names no monitor.
  static std::optional<std::string> monitorNameFromEdid(const std::vector<uint8_t>& edid);

 private:
  struct Listed {
    WindowServerWindow window;
    // The top-level window (the frame) whose picture is composed.
    uint32_t frame = 0;
    uint8_t depth = 0;
  };

  // Back to front.
  std::vector<Listed> listWindows();
  uint32_t atom(const std::string& name);
  static bool selectionOwned(xcb_connection_t* connection, int screenNumber);
  std::vector<uint32_t> cardinals(uint32_t window, const std::string& property, uint32_t type);
  bool hasProperty(uint32_t window, uint32_t property);
  // Fills the picture with the root's background pixmap where there is one.
  void paintBackground(WindowServerPicture& picture, const WindowServerRect& rect);

  xcb_connection_t* connection_ = nullptr;
  uint32_t root_ = 0;
  int screenNumber_ = 0;
  std::map<std::string, uint32_t> atoms_;
};
