// A private X server (Xvfb) for the tests of one process, started before the
// QApplication so that Qt runs on it with its xcb platform, and a second
// client on it that maps plain coloured windows and moves the pointer, clicks and presses keys through XTEST.
// A window manager (openbox) can run on it too.
#pragma once

#include <sys/uio.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xcbext.h>
#include <xcb/xtest.h>

#include <QApplication>
#include <QImage>
#include <QPoint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "testing/QvPeerProcess.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TestTime.h"

namespace qvtest {

class XvfbDesktop {
 public:
  ~XvfbDesktop() {
    if (symbols_) xcb_key_symbols_free(symbols_);
    if (connection_) xcb_disconnect(connection_);
  }

  // screen: "WIDTHxHEIGHTxDEPTH". Sets DISPLAY for the process while the
  // desktop lives.
  bool Start(const std::string& screen) {
    if (!server_.Start({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", screen})) return false;
    const std::string number = server_.WaitForLine("");
    if (number.empty()) return false;
    display_ = ":" + number;
    environment_.Set("DISPLAY", display_);
    connection_ = xcb_connect(display_.c_str(), nullptr);
    if (xcb_connection_has_error(connection_)) return false;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    symbols_ = xcb_key_symbols_alloc(connection_);
    return true;
  }

  // Starts openbox on the server and waits until it has framed a window of
  // its own: it names itself on the root window as its start begins, then
  // reads its settings, theme and fonts before it takes the first window,
  // which on a loaded machine has taken seconds; a test's first window must
  // not wait for that. Thirty seconds, times the tree's time factor.
  bool StartWindowManager() {
    if (!windowManager_.Start({"openbox", "--sm-disable"})) return false;
    const xcb_window_t probe = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, probe, root_, 0, 0, 16, 16, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(connection_, probe);
    Sync();
    bool framed = false;
    for (int tries = 0; tries < ScaledMs(600) && !framed; ++tries) {
      auto tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, probe), nullptr);
      framed = tree && tree->parent != root_;
      std::free(tree);
      if (!framed) usleep(50'000);
    }
    DestroyWindow(probe);
    return framed;
  }

  // Splits the screen into RandR monitors (device pixels, the first one the
  // primary). The first takes the screen's one output, replacing the
  // server's own monitor: a monitor without an output is only kept beside
  // one that has it.
  bool SetMonitors(const std::vector<xcb_rectangle_t>& monitors) {
    auto resources = xcb_randr_get_screen_resources_current_reply(
        connection_, xcb_randr_get_screen_resources_current(connection_, root_), nullptr);
    if (!resources || xcb_randr_get_screen_resources_current_outputs_length(resources) < 1) {
      std::free(resources);
      return false;
    }
    const xcb_randr_output_t output = xcb_randr_get_screen_resources_current_outputs(resources)[0];
    std::free(resources);
    bool accepted = true;
    for (size_t index = 0; index < monitors.size(); ++index) {
      const xcb_rectangle_t& frame = monitors[index];
      const uint16_t outputs = index == 0 ? 1 : 0;
      std::vector<uint8_t> buffer(sizeof(xcb_randr_monitor_info_t) + outputs * sizeof(xcb_randr_output_t));
      auto* info = reinterpret_cast<xcb_randr_monitor_info_t*>(buffer.data());
      info->name = Atom("XVFB-" + std::to_string(index + 1));
      info->primary = index == 0;
      info->nOutput = outputs;
      info->x = frame.x;
      info->y = frame.y;
      info->width = frame.width;
      info->height = frame.height;
      // 96 dots per inch.
      info->width_in_millimeters = static_cast<uint32_t>(frame.width * 254 / 960);
      info->height_in_millimeters = static_cast<uint32_t>(frame.height * 254 / 960);
      if (outputs) std::memcpy(info + 1, &output, sizeof output);
      // Sent by hand: the library's own sender miscounts a monitor's
      // outputs and aborts.
      struct {
        uint8_t major, minor;
        uint16_t length;
        xcb_window_t window;
      } header = {0, XCB_RANDR_SET_MONITOR, 0, root_};
      iovec parts[4] = {{}, {}, {&header, sizeof header}, {buffer.data(), buffer.size()}};
      xcb_protocol_request_t request = {2, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
      const xcb_void_cookie_t cookie = {
          xcb_send_request(connection_, XCB_REQUEST_CHECKED, parts + 2, &request)};
      xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
      accepted = accepted && !error;
      std::free(error);
    }
    return accepted;
  }

  // A mapped window filled with 0xRRGGBB; a dock when said so.
  uint32_t MapWindow(int16_t x, int16_t y, uint16_t width, uint16_t height, uint32_t rgb, bool dock = false) {
    const xcb_window_t window = xcb_generate_id(connection_);
    const uint32_t values[] = {rgb, 1};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, x, y, width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    if (dock) {
      const uint32_t type = Atom("_NET_WM_WINDOW_TYPE");
      const uint32_t dockType = Atom("_NET_WM_WINDOW_TYPE_DOCK");
      xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, type, XCB_ATOM_ATOM, 32, 1, &dockType);
    }
    xcb_map_window(connection_, window);
    Sync();
    return window;
  }

  // Repaints a window in another colour.
  void FillWindow(uint32_t window, uint32_t rgb) {
    xcb_change_window_attributes(connection_, window, XCB_CW_BACK_PIXEL, &rgb);
    xcb_clear_area(connection_, 0, window, 0, 0, 0, 0);
    Sync();
  }

  // The server no longer paints the window's background where it is exposed:
  // the place keeps what was drawn there last, as with a client that draws
  // all itself and does not answer.
  void ForgetBackground(uint32_t window) {
    const uint32_t none = XCB_BACK_PIXMAP_NONE;
    xcb_change_window_attributes(connection_, window, XCB_CW_BACK_PIXMAP, &none);
    Sync();
  }

  void DestroyWindow(uint32_t window) {
    xcb_destroy_window(connection_, window);
    Sync();
  }

  void MovePointer(int16_t x, int16_t y) {
    xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, x, y, 0);
    Sync();
  }
  void Press(uint8_t button) {
    xcb_test_fake_input(connection_, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    Sync();
  }
  void Release(uint8_t button) {
    xcb_test_fake_input(connection_, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    Sync();
  }
  void Click() {
    Press(1);
    Release(1);
  }
  void PressKey(uint32_t keysym) { PressChord({keysym}); }
  // Keys pressed in order (the modifiers first) and released in reverse.
  void PressChord(const std::vector<uint32_t>& keysyms) {
    for (const uint32_t keysym : keysyms) {
      xcb_test_fake_input(connection_, XCB_KEY_PRESS, Keycode(keysym), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    for (auto key = keysyms.rbegin(); key != keysyms.rend(); ++key) {
      xcb_test_fake_input(connection_, XCB_KEY_RELEASE, Keycode(*key), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    Sync();
  }

  // Types text as a keyboard would: characters of the second level (such as
  // "@") with Shift held.
  void TypeText(const std::string& text) {
    constexpr uint32_t kShift = 0xffe1;  // XK_Shift_L
    for (const unsigned char character : text) {
      xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, character);
      const uint8_t code = codes ? codes[0] : 0;
      std::free(codes);
      const bool shifted = code && xcb_key_symbols_get_keysym(symbols_, code, 0) != character;
      xcb_keycode_t* shiftCodes = xcb_key_symbols_get_keycode(symbols_, kShift);
      const uint8_t shift = shiftCodes ? shiftCodes[0] : 0;
      std::free(shiftCodes);
      if (shifted)
        xcb_test_fake_input(connection_, XCB_KEY_PRESS, shift, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
      xcb_test_fake_input(connection_, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
      xcb_test_fake_input(connection_, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
      if (shifted)
        xcb_test_fake_input(connection_, XCB_KEY_RELEASE, shift, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
      Sync();
    }
  }

  struct ShownWindow {
    xcb_window_t window;
    xcb_rectangle_t frame;
    std::string title;
  };
  // The viewable top-level windows, bottom to top as they are stacked. Under
  // a window manager each is the application's window inside its frame.
  std::vector<ShownWindow> ViewableWindows() {
    std::vector<ShownWindow> shown;
    auto tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
    if (!tree) return shown;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    for (int i = 0; i < count; ++i) {
      auto attributes = xcb_get_window_attributes_reply(
          connection_, xcb_get_window_attributes(connection_, children[i]), nullptr);
      const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
      std::free(attributes);
      if (!viewable) continue;
      const xcb_window_t client = windowManager_.Pid() > 0 ? ClientOf(children[i]) : children[i];
      auto name = xcb_get_property_reply(connection_,
                                         xcb_get_property(connection_, 0, client, Atom("_NET_WM_NAME"),
                                                          XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                                         nullptr);
      auto geometry = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, client), nullptr);
      const std::optional<QPoint> place = ScreenPlace(client);
      if (geometry && place) {
        const auto* value = name ? static_cast<const char*>(xcb_get_property_value(name)) : "";
        const size_t length = name ? static_cast<size_t>(xcb_get_property_value_length(name)) : 0;
        shown.push_back({client,
                         {static_cast<int16_t>(place->x()), static_cast<int16_t>(place->y()), geometry->width,
                          geometry->height},
                         std::string(value, length)});
      }
      std::free(geometry);
      std::free(name);
    }
    std::free(tree);
    return shown;
  }
  // The viewable top-level windows of that title, bottom to top.
  std::vector<ShownWindow> WindowsTitled(const std::string& title) {
    std::vector<ShownWindow> titled;
    for (ShownWindow& window : ViewableWindows()) {
      if (window.title == title) titled.push_back(std::move(window));
    }
    return titled;
  }
  // The lowest viewable top-level window of that title, if one shows.
  std::optional<ShownWindow> WindowTitled(const std::string& title) {
    std::vector<ShownWindow> titled = WindowsTitled(title);
    if (titled.empty()) return std::nullopt;
    return titled.front();
  }

  // Where a client's top-level window shows on the screen once the window
  // manager manages it (in a frame, with the WM_STATE it sets); nothing
  // before.
  std::optional<QPoint> ManagedPlace(xcb_window_t window) {
    auto tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
    const bool framed = tree && tree->parent != tree->root;
    std::free(tree);
    if (!framed || !HasProperty(window, "WM_STATE")) return std::nullopt;
    return ScreenPlace(window);
  }

  // Asks the window to close, as a window manager does for its close button
  // (WM_DELETE_WINDOW).
  void CloseWindow(xcb_window_t window) {
    SendMessage(window, window, XCB_EVENT_MASK_NO_EVENT, "WM_PROTOCOLS",
                {Atom("WM_DELETE_WINDOW"), XCB_CURRENT_TIME});
  }

  // Asks the window manager to close the window, as a pager or a task bar
  // does (and `wmctrl -c`): _NET_CLOSE_WINDOW, which it passes on as
  // WM_DELETE_WINDOW.
  void CloseThroughWindowManager(xcb_window_t window) {
    constexpr uint32_t kFromAPager = 2;
    SendMessage(root_, window, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                "_NET_CLOSE_WINDOW", {XCB_CURRENT_TIME, kFromAPager});
  }

  // Minimises the window as a panel's button does: the request to the
  // window manager (WM_CHANGE_STATE to the iconic state).
  void Minimise(xcb_window_t window) {
    constexpr uint32_t kIconicState = 3;
    SendMessage(root_, window, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                "WM_CHANGE_STATE", {kIconicState});
  }

  // The window's _NET_WM_STATE as the window manager set it: its atoms' names.
  std::vector<std::string> WindowStates(xcb_window_t window) {
    std::vector<std::string> names;
    auto states = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, Atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64),
        nullptr);
    if (!states) return names;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(states));
    for (int i = 0; i < xcb_get_property_value_length(states) / 4; ++i) {
      auto name = xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, atoms[i]), nullptr);
      if (name) names.emplace_back(xcb_get_atom_name_name(name), xcb_get_atom_name_name_length(name));
      std::free(name);
    }
    std::free(states);
    return names;
  }

  // A 32-bit CARDINAL property's values (as _NET_WM_DESKTOP); empty when
  // the window has none.
  std::vector<uint32_t> Cardinals(xcb_window_t window, const std::string& name) {
    std::vector<uint32_t> values;
    auto reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, Atom(name), XCB_ATOM_CARDINAL, 0, 64), nullptr);
    if (reply && reply->format == 32) {
      const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
      values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
  }

  // Asks the window manager to show another workspace, as a pager does
  // (_NET_CURRENT_DESKTOP).
  void ShowWorkspace(uint32_t workspace) {
    SendMessage(root_, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                "_NET_CURRENT_DESKTOP", {workspace, XCB_CURRENT_TIME});
  }
  // The workspace the window manager shows; none before it says.
  std::optional<uint32_t> CurrentWorkspace() {
    const std::vector<uint32_t> current = Cardinals(root_, "_NET_CURRENT_DESKTOP");
    if (current.empty()) return std::nullopt;
    return current.front();
  }

  // The window the window manager names active (_NET_ACTIVE_WINDOW); 0 for none.
  xcb_window_t ActiveWindow() {
    auto active = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, root_, Atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1),
        nullptr);
    xcb_window_t window = 0;
    if (active && xcb_get_property_value_length(active) == 4) {
      window = *static_cast<const xcb_window_t*>(xcb_get_property_value(active));
    }
    std::free(active);
    return window;
  }

  // Grabs the key with exactly those X modifiers on the root window, as
  // another program's hot key does; false when a client holds it already.
  bool GrabKey(uint32_t keysym, uint16_t modifiers) {
    const xcb_void_cookie_t cookie = xcb_grab_key_checked(connection_, 1, root_, modifiers, Keycode(keysym),
                                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
    std::free(error);
    return error == nullptr;
  }

  // A window of this client that has the keyboard gets the key when it is
  // pressed: true once its press arrived (within the time limit).
  bool KeyReaches(xcb_window_t window, uint32_t keysym, int timeoutMs = 10000) {
    return ChordReaches(window, {keysym}, timeoutMs);
  }
  // The same for a chord, its keys pressed in order (the modifiers first)
  // and released in reverse: true once the last key's press arrived.
  bool ChordReaches(xcb_window_t window, const std::vector<uint32_t>& keysyms, int timeoutMs = 10000) {
    const uint32_t mask = XCB_EVENT_MASK_KEY_PRESS;
    xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &mask);
    Focus(window);
    PressChord(keysyms);
    const uint8_t code = Keycode(keysyms.back());
    for (int waited = 0; waited < ScaledMs(timeoutMs); waited += 10) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        const auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
        const bool reached = (event->response_type & 0x7f) == XCB_KEY_PRESS && press->event == window &&
                             press->detail == code;
        std::free(event);
        if (reached) return true;
      }
      usleep(10'000);
    }
    return false;
  }

  // A left click at that point of the screen.
  void ClickAt(int x, int y) {
    MovePointer(static_cast<int16_t>(x), static_cast<int16_t>(y));
    Click();
  }

  // Gives the window the keyboard, as a window manager does for the window
  // the user picks.
  void Focus(xcb_window_t window) {
    xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    Sync();
  }

  // What the screen shows in that rectangle, cut to the screen (the whole
  // screen when empty); a null image when it could not be read, also before
  // the screen started (a failure's picture is asked for at any step).
  QImage Picture(xcb_rectangle_t area = {}) {
    if (!connection_) return {};
    auto geometry = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, root_), nullptr);
    if (!geometry) return {};
    const QRect screen(0, 0, geometry->width, geometry->height);
    std::free(geometry);
    const QRect cut =
        area.width == 0 ? screen : screen.intersected(QRect(area.x, area.y, area.width, area.height));
    if (cut.isEmpty()) return {};
    area = {static_cast<int16_t>(cut.x()), static_cast<int16_t>(cut.y()), static_cast<uint16_t>(cut.width()),
            static_cast<uint16_t>(cut.height())};
    auto image = xcb_get_image_reply(connection_,
                                     xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, area.x,
                                                   area.y, area.width, area.height, ~0u),
                                     nullptr);
    if (!image) return {};
    // A 24-bit screen comes as 32 bits a pixel, blue first: QImage's RGB32.
    QImage picture;
    if (xcb_get_image_data_length(image) >= area.width * area.height * 4) {
      picture =
          QImage(xcb_get_image_data(image), area.width, area.height, area.width * 4, QImage::Format_RGB32)
              .copy();
    }
    std::free(image);
    return picture;
  }

  // A round trip: the server has handled everything sent before.
  void Sync() {
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }

  const std::string& display() const { return display_; }

 private:
  // A client message about the window, sent to the destination.
  void SendMessage(xcb_window_t destination, xcb_window_t window, uint32_t mask, const std::string& type,
                   const std::vector<uint32_t>& data) {
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = Atom(type);
    std::copy(data.begin(), data.end(), message.data.data32);
    xcb_send_event(connection_, 0, destination, mask, reinterpret_cast<const char*>(&message));
    Sync();
  }

  uint8_t Keycode(uint32_t keysym) {
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, keysym);
    const uint8_t code = codes ? codes[0] : 0;
    std::free(codes);
    return code;
  }

  bool HasProperty(xcb_window_t window, const char* name) {
    auto reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, Atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
    const bool has = reply && reply->type != XCB_NONE;
    std::free(reply);
    return has;
  }

  // The application's window inside a window manager's frame: the one below
  // it that carries WM_STATE (the frame itself when none does).
  xcb_window_t ClientOf(xcb_window_t frame, int depth = 0) {
    if (HasProperty(frame, "WM_STATE")) return frame;
    auto tree = depth < 3 ? xcb_query_tree_reply(connection_, xcb_query_tree(connection_, frame), nullptr) : nullptr;
    if (!tree) return frame;
    xcb_window_t client = frame;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && client == frame; ++i) {
      const xcb_window_t inside = ClientOf(children[i], depth + 1);
      if (inside != children[i] || HasProperty(inside, "WM_STATE")) client = inside;
    }
    std::free(tree);
    return client;
  }

  // Where the window shows on the screen (inside a frame, its place in the
  // frame added).
  std::optional<QPoint> ScreenPlace(xcb_window_t window) {
    auto place = xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr);
    if (!place) return std::nullopt;
    const QPoint point(place->dst_x, place->dst_y);
    std::free(place);
    return point;
  }

  uint32_t Atom(const std::string& name) {
    auto reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(name.size()), name.data()),
        nullptr);
    const uint32_t atom = reply ? reply->atom : 0;
    std::free(reply);
    return atom;
  }

  QvPeerProcess server_;
  QvPeerProcess windowManager_;
  std::string display_;
  ScopedEnvironment environment_;
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_key_symbols_t* symbols_ = nullptr;
};

// The process's desktop and its QApplication on it, made by the first test
// that asks (so that only the tests of the file that runs start a server)
// and kept until the process ends.
class XvfbApplication {
 public:
  // monitors: the RandR monitors the screen is split into before Qt starts
  // (none keeps the server's one).
  static XvfbApplication& Get(const std::string& screen, const std::vector<xcb_rectangle_t>& monitors = {}) {
    static XvfbApplication shared(screen, monitors, false);
    return shared;
  }
  // The same with a window manager that runs before Qt starts (Qt learns
  // what the window manager supports as it connects). A process uses one of
  // the two.
  static XvfbApplication& WithWindowManager(const std::string& screen) {
    static XvfbApplication shared(screen, {}, true);
    return shared;
  }
  // The application is left to the process's end (its platform's threads
  // outlive static destruction); the server is stopped.

  bool ready() const { return application_ != nullptr; }
  XvfbDesktop& desktop() { return desktop_; }

 private:
  XvfbApplication(const std::string& screen, const std::vector<xcb_rectangle_t>& monitors,
                  bool windowManager) {
    if (!desktop_.Start(screen)) return;
    if (!monitors.empty() && !desktop_.SetMonitors(monitors)) return;
    if (windowManager && !desktop_.StartWindowManager()) return;
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static char name[] = "XvfbApplication";
    static char* argv[] = {name, nullptr};
    application_ = new QApplication(argc, argv);
  }

  XvfbDesktop desktop_;
  QApplication* application_ = nullptr;
};

}  // namespace qvtest
