// test-label: peer
// Global hot keys on a real X server (a private Xvfb): a registered chord
// fires when XTEST presses it, also with Caps Lock on, and not without its
// modifiers; another client cannot take a grabbed chord until it is
// unregistered; stored combinations map to X keys and modifier masks.
#include "app/desktop/QVXcbHotKeyRegistry.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <QCoreApplication>
#include <QTest>
#include <X11/keysym.h>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "testing/QtTestApplication.h"
#include "testing/QtWaitFor.h"
#include "testing/QvPeerProcess.h"

namespace {

const auto* const kApplication = ::testing::AddGlobalTestEnvironment(
    new qvtest::QtTestApplication<QCoreApplication>("QVXcbHotKeyRegistry_test"));

using Chord = QVXcbHotKeyRegistry::Chord;

TEST(XcbHotKeyChords, StoredCombinationsBecomeXKeysAndMasks) {
  struct Case {
    const char* combination;
    std::optional<Chord> chord;
  };
  const Case cases[] = {
      {"Ctrl+Shift+U", Chord{XK_u, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT}},
      {"Alt+Space", Chord{XK_space, XCB_MOD_MASK_1}},
      {"Meta+F5", Chord{XK_F5, XCB_MOD_MASK_4}},
      {"Ctrl+Alt+9", Chord{XK_9, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1}},
      {"Ctrl+PgDown", Chord{XK_Page_Down, XCB_MOD_MASK_CONTROL}},
      {"Shift+Esc", Chord{XK_Escape, XCB_MOD_MASK_SHIFT}},
      {"F12", Chord{XK_F12, 0}},
      {"", std::nullopt},
      {"Ctrl+A, B", std::nullopt},
      {"Ctrl+VolumeUp", std::nullopt},
      {"Ctrl+Frobnicate", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QVXcbHotKeyRegistry::chordOf(c.combination), c.chord) << c.combination;
  }
}

TEST(XcbHotKeyChords, NoDisplayRegistersNothing) {
  QVXcbHotKeyRegistry registry(":9999");
  EXPECT_FALSE(registry.registerHotKey("values.meet", "Ctrl+Shift+M", [] {}));
  registry.unregisterHotKey("values.meet");
}

// A private X server and a second client that presses keys through XTEST.
class XcbHotKeyGrabs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "320x240x24"}));
    const std::string number = server_.WaitForLine("");
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    display_ = ":" + number;
    presser_ = xcb_connect(display_.c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(presser_));
    symbols_ = xcb_key_symbols_alloc(presser_);
  }

  void TearDown() override {
    if (symbols_) xcb_key_symbols_free(symbols_);
    if (presser_) xcb_disconnect(presser_);
  }

  uint8_t keycode(uint32_t keysym) {
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, keysym);
    const uint8_t code = codes ? codes[0] : 0;
    std::free(codes);
    return code;
  }

  // Presses the keys in order, then releases them in reverse.
  void press(const std::vector<uint32_t>& keysyms) {
    for (const uint32_t keysym : keysyms) {
      xcb_test_fake_input(presser_, XCB_KEY_PRESS, keycode(keysym), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    for (auto it = keysyms.rbegin(); it != keysyms.rend(); ++it) {
      xcb_test_fake_input(presser_, XCB_KEY_RELEASE, keycode(*it), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    // A round trip, so that the server has handled the presses.
    std::free(xcb_get_input_focus_reply(presser_, xcb_get_input_focus(presser_), nullptr));
  }

  qvtest::QvPeerProcess server_;
  std::string display_;
  xcb_connection_t* presser_ = nullptr;
  xcb_key_symbols_t* symbols_ = nullptr;
};

TEST_F(XcbHotKeyGrabs, PressedChordFiresItsActionOnly) {
  QVXcbHotKeyRegistry registry(display_);
  int uploads = 0;
  int meets = 0;
  ASSERT_TRUE(registry.registerHotKey("values.uploadFile", "Ctrl+Shift+U", [&] { ++uploads; }));
  ASSERT_TRUE(registry.registerHotKey("values.meet", "Alt+F5", [&] { ++meets; }));

  press({XK_Control_L, XK_Shift_L, XK_u});
  EXPECT_TRUE(qvtest::QtWaitFor([&] { return uploads == 1; }, 5000));
  // Caps Lock on still fires; the letter alone or with Control alone does not.
  press({XK_Caps_Lock});
  press({XK_Control_L, XK_Shift_L, XK_u});
  EXPECT_TRUE(qvtest::QtWaitFor([&] { return uploads == 2; }, 5000));
  press({XK_Caps_Lock});
  press({XK_Alt_L, XK_F5});
  EXPECT_TRUE(qvtest::QtWaitFor([&] { return meets == 1; }, 5000));
  press({XK_u});
  press({XK_Control_L, XK_u});
  QTest::qWait(200);
  EXPECT_EQ(uploads, 2);
  EXPECT_EQ(meets, 1);

  // Registering again replaces the chord; unregistering ends it.
  ASSERT_TRUE(registry.registerHotKey("values.uploadFile", "Ctrl+Shift+K", [&] { uploads += 10; }));
  press({XK_Control_L, XK_Shift_L, XK_u});
  press({XK_Control_L, XK_Shift_L, XK_k});
  EXPECT_TRUE(qvtest::QtWaitFor([&] { return uploads == 12; }, 5000));
  registry.unregisterHotKey("values.uploadFile");
  press({XK_Control_L, XK_Shift_L, XK_k});
  QTest::qWait(200);
  EXPECT_EQ(uploads, 12);
}

TEST_F(XcbHotKeyGrabs, ChordHeldByAnotherClientIsRefusedUntilReleased) {
  QVXcbHotKeyRegistry first(display_);
  auto second = std::make_unique<QVXcbHotKeyRegistry>(display_);
  ASSERT_TRUE(first.registerHotKey("values.clipScreen", "Ctrl+Alt+C", [] {}));
  EXPECT_FALSE(second->registerHotKey("values.clipScreen", "Ctrl+Alt+C", [] {}));
  EXPECT_TRUE(second->registerHotKey("values.recordScreen", "Ctrl+Alt+R", [] {}));

  first.unregisterHotKey("values.clipScreen");
  EXPECT_TRUE(second->registerHotKey("values.clipScreen", "Ctrl+Alt+C", [] {}));
  EXPECT_FALSE(first.registerHotKey("values.clipScreen", "Ctrl+Alt+C", [] {}));

  // Ending a registry releases its grabs.
  second.reset();
  EXPECT_TRUE(first.registerHotKey("values.clipScreen", "Ctrl+Alt+C", [] {}));
  EXPECT_TRUE(first.registerHotKey("values.recordScreen", "Ctrl+Alt+R", [] {}));
}

}  // namespace
