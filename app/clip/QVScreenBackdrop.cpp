#include "QVScreenBackdrop.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include "QvTracerClient.h"
#include "XcbWindowServer.h"

QImage QVScreenBackdrop::grabUnlessComposited(const QRect& frame) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return QImage();
  if (XcbWindowServer().compositingManagerRuns()) return QImage();
  QScreen* screen = QGuiApplication::screenAt(frame.center());
  if (!screen) return QImage();
  QV_LOG_INFO("overlay: no compositing manager, drawing the screen under it");
  const QRect local = frame.translated(-screen->geometry().topLeft());
  return screen->grabWindow(0, local.x(), local.y(), local.width(), local.height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}
