// The global hot keys as passive key grabs on the root window of an X
// display, on a connection of their own (so they work whatever Qt's platform
// is). A combination is stored as the key recorder writes it ("Ctrl+Shift+U",
// one chord); Caps Lock and Num Lock do not keep a hot key from firing. Key
// presses are read on the Qt event loop of the thread that made this; the
// actions run there. Main thread.
#pragma once

#include <QObject>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/desktop/QVHotKeys.h"

class QSocketNotifier;
struct xcb_connection_t;
struct _XCBKeySymbols;

class QVXcbHotKeyRegistry final : public QObject, public QVHotKeyRegistry {
 public:
  // An X key and the modifier mask (X's Shift, Control, Mod1 = Alt, Mod4 =
  // Meta) that must be held with it.
  struct Chord {
    uint32_t keysym = 0;
    uint16_t modifiers = 0;
    bool operator==(const Chord&) const = default;
  };

  // display: an X display name, or empty for $DISPLAY. Without a display
  // every registration fails (logged once).
  explicit QVXcbHotKeyRegistry(const std::string& display = std::string());
  // Releases every grab.
  ~QVXcbHotKeyRegistry() override;

  // False when the combination is not one chord of a known key, the key is
  // not on the keyboard, or another client grabs it already (nothing of
  // this identifier stays grabbed then). An earlier grab of the identifier
  // is released first.
  bool registerHotKey(const std::string& identifier, const std::string& combination,
                      std::function<void()> action) override;
  void unregisterHotKey(const std::string& identifier) override;

  // The chord of a stored combination; none for an empty text, more than one
  // chord, or a key with no X counterpart.
  static std::optional<Chord> chordOf(const std::string& combination);

 private:
  struct Grab {
    std::vector<uint8_t> keycodes;
    uint16_t modifiers = 0;
    std::function<void()> action;
  };

  // Grabs (or releases) the keycodes with the modifiers and each mix of the
  // lock modifiers; false when the server refused one grab.
  bool grab(const std::vector<uint8_t>& keycodes, uint16_t modifiers);
  void ungrab(const Grab& grab);
  void readEvents();
  void keyPressed(uint8_t keycode, uint16_t state);

  xcb_connection_t* connection_ = nullptr;
  uint32_t root_ = 0;
  _XCBKeySymbols* symbols_ = nullptr;
  QSocketNotifier* notifier_ = nullptr;
  std::map<std::string, Grab> grabs_;
};
