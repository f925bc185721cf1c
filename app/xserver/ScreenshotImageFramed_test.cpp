// test-label: peer
// A window's picture under a real window manager (openbox on a private
// Xvfb, Qt on its xcb platform): it is the window's frame, the title bar
// the window manager drew included, as the X server itself shows that part
// of the screen.
#include <QApplication>
#include <QPalette>
#include <QWidget>

#include <gtest/gtest.h>

#include "app/clip/QVDisplayList.h"
#include "app/clip/QVScreenMap.h"
#include "app/clip/ScreenshotImage.h"
#include "platform/services/XcbWindowServer.h"
#include "testing/QtWaitFor.h"
#include "testing/XvfbDesktop.h"

namespace {

constexpr int kWaitMs = 10000;
const QRgb kMagenta = qRgb(255, 0, 255);

qvtest::XvfbApplication& Desktop() {
  return qvtest::XvfbApplication::WithWindowManager("1024x768x24");
}

xcb_rectangle_t Area(const QRect& rect) {
  return {static_cast<int16_t>(rect.x()), static_cast<int16_t>(rect.y()), static_cast<uint16_t>(rect.width()),
          static_cast<uint16_t>(rect.height())};
}

TEST(ScreenshotImageFramed, AWindowsPictureIsItsFrameWithTheTitleBar) {
  ASSERT_TRUE(Desktop().ready()) << "no X server or window manager";
  // Made first, so that the window is redirected from its mapping on.
  XcbWindowServer server;
  ASSERT_TRUE(server.connected());
  QWidget window;
  window.setWindowTitle("Pictured");
  QPalette palette = window.palette();
  palette.setColor(QPalette::Window, QColor(kMagenta));
  window.setPalette(palette);
  window.setAutoFillBackground(true);
  window.resize(300, 200);
  ASSERT_TRUE(qvtest::QtShownFramed(window));
  const QRect frame = window.frameGeometry();
  const QPoint client = window.geometry().topLeft() - frame.topLeft();
  ASSERT_GT(client.y(), 0) << "no title bar above the window";
  // Drawn: the X server shows the window's colour in its middle.
  ASSERT_TRUE(qvtest::QtWaitFor(
      [&] {
        const QImage shown = Desktop().desktop().Picture(Area(frame));
        return !shown.isNull() && shown.pixel(client + QPoint(150, 100)) == kMagenta;
      },
      kWaitMs));

  const ScreenshotImage shots(server, QVScreenMap::fromApplication(), QVDisplayList::fromApplication());
  const QImage picture = shots.screenShot(window);
  ASSERT_EQ(picture.size(), frame.size());
  EXPECT_EQ(picture.pixel(client + QPoint(150, 100)), kMagenta);
  EXPECT_NE(picture.pixel(frame.width() / 2, client.y() / 2), kMagenta) << "no title bar in the picture";
  // Pixel for pixel what the X server shows there.
  EXPECT_EQ(picture.convertToFormat(QImage::Format_RGB32), Desktop().desktop().Picture(Area(frame)));
}

}  // namespace
