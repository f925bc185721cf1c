/*
 * Turns stored key combinations into X key grabs and runs an action when a grabbed key is pressed.
 * A registration goes from text to keysym and modifier mask, then to the keycodes that carry the
 * keysym, then to grabs on the root window; the result is kept in grabs_ under its identifier.
 * Presses come back through the connection's socket, or a queued read after registering, and are
 * matched against grabs_ by keycode and modifiers. Without a display connection_ stays null, and
 * registration and destruction stop early on that.
 */
#include "app/desktop/QVXcbHotKeyRegistry.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <QKeySequence>
#include <QSocketNotifier>
#include <QTimer>
#include <X11/keysym.h>
#include <cstdlib>

#include "base/QvTracerClient.h"
#include "platform/services/XcbConnection.h"

namespace {

// Lock modifiers that the user leaves on without meaning them as part of a
// hot key: each hot key is grabbed once with every mix of them.
constexpr uint16_t kIgnoredModifiers[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                          XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
// The modifiers that count when a press is compared with a grab; lock and pointer button bits in
// the event's state fall away.
constexpr uint16_t kChordModifiers =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

// Keys outside Latin-1 and the function-key run.
const std::map<int, uint32_t>& SpecialKeys() {
  static const std::map<int, uint32_t> keys = {
      {Qt::Key_Escape, XK_Escape},     {Qt::Key_Tab, XK_Tab},         {Qt::Key_Backspace, XK_BackSpace},
      {Qt::Key_Return, XK_Return},     {Qt::Key_Enter, XK_KP_Enter},  {Qt::Key_Insert, XK_Insert},
      {Qt::Key_Delete, XK_Delete},     {Qt::Key_Pause, XK_Pause},     {Qt::Key_Print, XK_Print},
      {Qt::Key_Home, XK_Home},         {Qt::Key_End, XK_End},         {Qt::Key_Left, XK_Left},
      {Qt::Key_Up, XK_Up},             {Qt::Key_Right, XK_Right},     {Qt::Key_Down, XK_Down},
      {Qt::Key_PageUp, XK_Page_Up},    {Qt::Key_PageDown, XK_Page_Down}};
  return keys;
}

std::optional<uint32_t> KeysymOf(int key) {
  // Must come before the Latin-1 range, which contains A to Z and would give the capital's keysym.
  // Key_U is 20 past Key_A, so it becomes XK_a + 20, which is XK_u.
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return XK_a + (key - Qt::Key_A);
  // Latin-1 keysyms have the same numbers as the characters, and Qt's key codes follow them here,
  // so no table is needed.
  if (key >= Qt::Key_Space && key <= Qt::Key_ydiaeresis) return static_cast<uint32_t>(key);
  // Both runs are consecutive: F5 is 4 past F1 on either side.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return XK_F1 + (key - Qt::Key_F1);
  const auto found = SpecialKeys().find(key);
  if (found == SpecialKeys().end()) return std::nullopt;
  return found->second;
}

}  // namespace

std::optional<QVXcbHotKeyRegistry::Chord> QVXcbHotKeyRegistry::chordOf(const std::string& combination) {
  const QKeySequence sequence = QKeySequence::fromString(QString::fromStdString(combination));
  // An empty text gives a count of 0 and "Ctrl+A, B" a count of 2; neither can be one grab.
  if (sequence.count() != 1) return std::nullopt;
  const QKeyCombination keys = sequence[0];
  const std::optional<uint32_t> keysym = KeysymOf(keys.key());
  if (!keysym) return std::nullopt;
  const Qt::KeyboardModifiers held = keys.keyboardModifiers();
  // "Ctrl+Shift+U" ends as XK_u with Shift (1) and Control (4), a mask of 5.
  Chord chord{*keysym, 0};
  if (held & Qt::ShiftModifier) chord.modifiers |= XCB_MOD_MASK_SHIFT;
  if (held & Qt::ControlModifier) chord.modifiers |= XCB_MOD_MASK_CONTROL;
  if (held & Qt::AltModifier) chord.modifiers |= XCB_MOD_MASK_1;
  if (held & Qt::MetaModifier) chord.modifiers |= XCB_MOD_MASK_4;
  return chord;
}

QVXcbHotKeyRegistry::QVXcbHotKeyRegistry(const std::string& display) {
  const std::optional<XcbConnection> opened = XcbConnection::open(display);
  if (!opened) {
    QV_LOG_INFO("hot keys: no X display, none can be registered");
    return;
  }
  // The registry owns this connection from here on and closes it in its destructor.
  connection_ = opened->connection;
  root_ = opened->root;
  symbols_ = xcb_key_symbols_alloc(connection_);
  notifier_ = new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { readEvents(); });
}

QVXcbHotKeyRegistry::~QVXcbHotKeyRegistry() {
  if (!connection_) return;
  // Needs the connection still open, since each release is a request followed by a round trip.
  for (const auto& [identifier, grab] : grabs_) ungrab(grab);
  // Stop watching the socket before it closes.
  delete notifier_;
  xcb_key_symbols_free(symbols_);
  xcb_disconnect(connection_);
}

bool QVXcbHotKeyRegistry::registerHotKey(const std::string& identifier, const std::string& combination,
                                         std::function<void()> action) {
  // Runs before any check, so a registration that fails also ends the identifier's earlier hot
  // key. It also clears the way for the emplace below, which would not overwrite an existing
  // entry.
  unregisterHotKey(identifier);
  if (!connection_) return false;
  const std::optional<Chord> chord = chordOf(combination);
  if (!chord) {
    QV_LOG_INFO("hot key %s: combination \"%s\" has no X key", identifier.c_str(), combination.c_str());
    return false;
  }
  std::vector<uint8_t> keycodes;
  // One keysym may sit on several keycodes, and all of them are grabbed. The list ends with
  // XCB_NO_SYMBOL and belongs to the caller, hence the free.
  if (xcb_keycode_t* found = xcb_key_symbols_get_keycode(symbols_, chord->keysym)) {
    for (xcb_keycode_t* code = found; *code != XCB_NO_SYMBOL; ++code) keycodes.push_back(*code);
    std::free(found);
  }
  if (keycodes.empty()) {
    QV_LOG_INFO("hot key %s: the key is not on this keyboard", identifier.c_str());
    return false;
  }
  Grab grabbed{std::move(keycodes), chord->modifiers, std::move(action)};
  if (!grab(grabbed.keycodes, grabbed.modifiers)) {
    QV_LOG_INFO("hot key %s: another program holds \"%s\"", identifier.c_str(), combination.c_str());
    // Some of the grabs may have been granted before one was refused; these are given back.
    // Ungrabbing a key this client does not hold has no effect.
    ungrab(grabbed);
    return false;
  }
  grabs_.emplace(identifier, std::move(grabbed));
  // Checking the grabs may have queued key events that the socket no longer
  // signals.
  QTimer::singleShot(0, this, [this] { readEvents(); });
  return true;
}

void QVXcbHotKeyRegistry::unregisterHotKey(const std::string& identifier) {
  const auto found = grabs_.find(identifier);
  if (found == grabs_.end()) return;
  ungrab(found->second);
  grabs_.erase(found);
}

bool QVXcbHotKeyRegistry::grab(const std::vector<uint8_t>& keycodes, uint16_t modifiers) {
  // All requests are sent before the first check, so the server is not waited for once per grab.
  // Two keycodes with four lock mixes make eight cookies.
  std::vector<xcb_void_cookie_t> cookies;
  for (const uint8_t keycode : keycodes) {
    for (const uint16_t extra : kIgnoredModifiers) {
      cookies.push_back(xcb_grab_key_checked(connection_, 1, root_, modifiers | extra, keycode,
                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
  }
  bool granted = true;
  // Goes on after a refusal, so that the error of each refused grab is collected and freed.
  for (const xcb_void_cookie_t cookie : cookies) {
    if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
      granted = false;
      std::free(error);
    }
  }
  return granted;
}

void QVXcbHotKeyRegistry::ungrab(const Grab& grab) {
  for (const uint8_t keycode : grab.keycodes) {
    for (const uint16_t extra : kIgnoredModifiers) {
      xcb_ungrab_key(connection_, keycode, root_, grab.modifiers | extra);
    }
  }
  // A round trip: once this returns the server has released the keys, so
  // another program (or registry) can take them at once.
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

void QVXcbHotKeyRegistry::readEvents() {
  // Empties the queue: the notifier reports bytes on the socket, not events that xcb has already
  // read into memory.
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
    // The top bit only marks events sent by another client with SendEvent; the type is in the
    // other seven.
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_KEY_PRESS) {
      const auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
      keyPressed(press->detail, press->state);
    } else if (type == XCB_MAPPING_NOTIFY) {
      // Keeps the symbol table in step with a changed layout, so later registrations look up the
      // right keycodes.
      xcb_refresh_keyboard_mapping(symbols_, reinterpret_cast<xcb_mapping_notify_event_t*>(event));
    }
    std::free(event);
  }
}

void QVXcbHotKeyRegistry::keyPressed(uint8_t keycode, uint16_t state) {
  // With Caps Lock on, Ctrl+Shift+U arrives with state 7 (Shift 1, Lock 2, Control 4); masking
  // leaves 5, equal to the stored modifiers.
  const uint16_t held = state & kChordModifiers;
  for (const auto& [identifier, grab] : grabs_) {
    // An exact match, so Ctrl+U and Ctrl+Shift+U stay apart although they share a keycode.
    if (grab.modifiers != held) continue;
    for (const uint8_t code : grab.keycodes) {
      if (code != keycode) continue;
      QV_LOG_INFO("hot key %s pressed", identifier.c_str());
      // The action may unregister its own hot key.
      const std::function<void()> action = grab.action;
      if (action) action();
      // Leaving at once is required: the action may have erased the entry this loop stands on, so
      // neither the iterator nor the references may be used again.
      return;
    }
  }
}
