// test-label: peer
// Overlays on a private X server where no compositing manager owns
// "_NET_WM_CM_S0": the clip's and the recording's set-up overlays show the
// screen below them, dimmed, read back from the server; with an owner of the
// selection nothing is grabbed (translucency shows the screen itself). A
// window hidden before the screen is grabbed is gone from the picture.
#include "app/clip/QVScreenBackdrop.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <cmath>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "app/clip/QVClipScreenManager.h"
#include "app/desktop/QtMainLoop.h"
#include "app/record/QVRecordScreenManager.h"
#include "testing/QtWaitFor.h"
#include "testing/XvfbDesktop.h"

namespace {

constexpr uint32_t kRed = 0xff0000;
constexpr uint32_t kGreen = 0x00ff00;
constexpr char kScreen[] = "640x480x24";
// Both set-up overlays lay black at 0.4 over the display before the pointer moves.
constexpr double kDimmed = 0.6;

class NoUploadWindow final : public QVImageUploadWindow {
 public:
  void setUploadImage(const QImage&) override {}
  void show() override {}
  bool isVisible() const override { return false; }
  void bringToFront() override {}
};

class OverlayWithoutCompositor : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(qvtest::XvfbApplication::Get(kScreen).ready()) << "no X server";
    MainLoop::Install(std::make_shared<QtMainLoop>());
    desktop().MovePointer(600, 400);
    windows_ = {desktop().MapWindow(0, 0, 320, 240, kRed), desktop().MapWindow(320, 0, 320, 240, kGreen)};
  }
  void TearDown() override {
    for (const uint32_t window : windows_) desktop().DestroyWindow(window);
    QTest::qWait(50);
    MainLoop::Install(nullptr);
  }
  static qvtest::XvfbDesktop& desktop() { return qvtest::XvfbApplication::Get(kScreen).desktop(); }

  // What the server shows at (x, y), as 0xRRGGBB.
  static QRgb Shown(int x, int y) {
    return QGuiApplication::primaryScreen()->grabWindow(0, x, y, 1, 1).toImage().pixel(0, 0) & 0xffffff;
  }
  static bool Dimmed(QRgb shown, QRgb screen) {
    for (const int shift : {16, 8, 0}) {
      const double expected = ((screen >> shift) & 0xff) * kDimmed;
      if (std::abs(static_cast<double>((shown >> shift) & 0xff) - expected) > 4) return false;
    }
    return true;
  }

  std::vector<uint32_t> windows_;
};

TEST_F(OverlayWithoutCompositor, ClipAndRecordingOverlaysShowTheScreenDimmed) {
  QVClipScreenManager clips([](const QImage&) { return std::make_unique<NoUploadWindow>(); });
  QVRecordScreenManager::Services services;
  services.uploadWindows = [](const std::string&, bool) -> std::unique_ptr<QVVideoUploadWindow> { return nullptr; };
  services.recorder = [] { return std::make_shared<QVCaptureScreenSession>(QVCaptureScreenSession::Platform{}); };
  services.resourceTmpFolder = [] { return std::string("/tmp"); };
  services.userCap = [] { return uint64_t{0}; };
  services.alert = [](const QString&, const QString&) {};
  QVRecordScreenManager recordings(std::move(services));

  const struct {
    const char* overlay;
    std::function<void()> start, end;
  } overlays[] = {
      {"clip", [&] { clips.startCapture(); }, [&] { clips.reset(); }},
      {"recording", [&] { recordings.startRecordScreen(); }, [&] { recordings.reset(); }},
  };
  for (const auto& o : overlays) {
    o.start();
    EXPECT_TRUE(qvtest::QtWaitFor([&] {
      return Dimmed(Shown(100, 100), kRed) && Dimmed(Shown(500, 100), kGreen);
    })) << o.overlay
        << std::hex << ": shown " << Shown(100, 100) << " and " << Shown(500, 100);
    o.end();
    EXPECT_TRUE(qvtest::QtWaitFor([&] { return Shown(100, 100) == kRed; })) << o.overlay << " gone";
  }
}

// A window of this process that draws itself in one colour when the server
// asks (its background is the server's None, as every Qt window's).
class Filled final : public QWidget {
 public:
  Filled(const QRect& frame, QRgb rgb) : rgb_(rgb) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    setGeometry(frame);
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor::fromRgb(rgb_)); }

 private:
  QRgb rgb_;
};

TEST_F(OverlayWithoutCompositor, AHiddenWindowIsGoneFromThePictureTakenAfterIt) {
  constexpr QRgb kBlue = 0x0000ff;
  constexpr QRgb kYellow = 0xffff00;
  const QRect place(100, 300, 200, 120);
  const struct {
    const char* below;
    bool redraws;
  } cases[] = {
      // Redrawn by its owner once the popup is gone: the picture shows it.
      {"a window of this process", true},
      // Another client's window that never draws: the wait ends all the same.
      {"a window nobody draws", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.below);
    std::unique_ptr<Filled> below;
    uint32_t foreign = 0;
    if (c.redraws) {
      below = std::make_unique<Filled>(place.adjusted(-20, -20, 20, 20), kBlue);
      below->show();
    } else {
      foreign = desktop().MapWindow(80, 280, 240, 160, kBlue);
    }
    ASSERT_TRUE(qvtest::QtWaitFor([&] { return Shown(place.center().x(), place.center().y()) == kBlue; }));
    Filled popup(place, kYellow);
    popup.show();
    ASSERT_TRUE(qvtest::QtWaitFor([&] { return Shown(place.center().x(), place.center().y()) == kYellow; }));
    if (foreign) desktop().ForgetBackground(foreign);

    QImage picture;
    QVScreenBackdrop::hideThen(popup, [&] { popup.hide(); }, [&] {
      picture = QGuiApplication::primaryScreen()->grabWindow(0, place.x(), place.y(), place.width(), place.height()).toImage();
    });
    ASSERT_TRUE(qvtest::QtWaitFor([&] { return !picture.isNull(); }, 5000)) << "never called";
    if (c.redraws) {
      EXPECT_EQ(picture.pixel(place.width() / 2, place.height() / 2) & 0xffffff, kBlue);
    }
    if (foreign) desktop().DestroyWindow(foreign);
  }
}

TEST_F(OverlayWithoutCompositor, NothingIsGrabbedWhileACompositingManagerRuns) {
  const QRect frame(0, 0, 640, 480);
  EXPECT_FALSE(QVScreenBackdrop::grabUnlessComposited(frame).isNull());
  // A stand-in manager: a client of its own owning the selection.
  xcb_connection_t* manager = xcb_connect(desktop().display().c_str(), nullptr);
  ASSERT_FALSE(xcb_connection_has_error(manager));
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(manager)).data;
  const xcb_window_t owner = xcb_generate_id(manager);
  xcb_create_window(manager, XCB_COPY_FROM_PARENT, owner, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  const char name[] = "_NET_WM_CM_S0";
  xcb_intern_atom_reply_t* selection =
      xcb_intern_atom_reply(manager, xcb_intern_atom(manager, 0, sizeof(name) - 1, name), nullptr);
  ASSERT_TRUE(selection);
  xcb_set_selection_owner(manager, owner, selection->atom, XCB_CURRENT_TIME);
  std::free(selection);
  std::free(xcb_get_input_focus_reply(manager, xcb_get_input_focus(manager), nullptr));
  EXPECT_TRUE(QVScreenBackdrop::grabUnlessComposited(frame).isNull());
  xcb_disconnect(manager);
  EXPECT_FALSE(QVScreenBackdrop::grabUnlessComposited(frame).isNull()) << "the owner is gone with its client";
}

}  // namespace
