/*
 * Grabs the picture an overlay draws beneath itself, and holds back an action until a hidden
 * window's place has been redrawn; both matter only on an X screen without a compositing manager.
 * hideThen starts the watch before hiding the window and, if the redraw isn't complete at once,
 * hands it to a RepaintWait owned by that window. The wait ends through the watch's descriptor or
 * the timer, whichever comes first.
 */
#include "app/clip/QVScreenBackdrop.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <xcb/xcb.h>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "base/QvTracerClient.h"
#include "platform/services/XcbRepaintWatch.h"
#include "platform/services/XcbWindowServer.h"

namespace {

constexpr auto kLongestRepaint = std::chrono::milliseconds(500);

// The platform test comes first, so the X query is made only when Qt itself runs on xcb.
bool UncompositedX() {
  return QGuiApplication::platformName() == QLatin1String("xcb") && !XcbWindowServer::compositingManagerRunsOn();
}

// Calls then once the watched area has been drawn anew, or when the time ran
// out; deletes itself after.
class RepaintWait final : public QObject {
 public:
  RepaintWait(QObject* context, std::unique_ptr<XcbRepaintWatch> watch, std::function<void()> then)
      : QObject(context),
        watch_(std::move(watch)),
        then_(std::move(then)),
        notifier_(watch_->fileDescriptor(), QSocketNotifier::Read, this) {
    connect(&notifier_, &QSocketNotifier::activated, this, [this] {
      // Activity on the descriptor may cover only part of the area, so the wait goes on until the
      // watch reports all of it.
      if (watch_->repainted()) finish(true);
    });
    QTimer::singleShot(kLongestRepaint, this, [this] { finish(false); });
  }

 private:
  void finish(bool repainted) {
    // The notifier and the timer can both arrive here before the deferred deletion; the emptied
    // callback makes the second call do nothing.
    if (!then_) return;
    QV_LOG_INFO("overlay: the closed window's place %s (%zu pixels not)",
                repainted ? "drawn anew" : "not drawn anew in time", watch_->undrawn());
    notifier_.setEnabled(false);
    // The callback runs from a local, so it survives even if it destroys the window and this
    // object with it.
    const std::function<void()> then = std::move(then_);
    then_ = nullptr;
    deleteLater();
    then();
  }

  // Must stay declared before the notifier, which takes its descriptor during construction and has
  // to be destroyed first.
  std::unique_ptr<XcbRepaintWatch> watch_;
  std::function<void()> then_;
  QSocketNotifier notifier_;
};

}  // namespace

QImage QVScreenBackdrop::grabUnlessComposited(const QRect& frame) {
  if (!UncompositedX()) return QImage();
  QScreen* screen = QGuiApplication::screenAt(frame.center());
  if (!screen) return QImage();
  QV_LOG_INFO("overlay: no compositing manager, drawing the screen under it");
  // The grab counts from the screen's own corner: on a screen starting at x 1920, a frame at x
  // 1920 becomes x 0.
  const QRect local = frame.translated(-screen->geometry().topLeft());
  return screen->grabWindow(0, local.x(), local.y(), local.width(), local.height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

void QVScreenBackdrop::hideThen(QWidget& window, const std::function<void()>& hide, std::function<void()> then) {
  if (!window.isVisible() || !UncompositedX()) {
    hide();
    then();
    return;
  }
  // The frame's part on the screens, in the server's pixels, watched from
  // once our drawing so far has reached the server (the window's last
  // picture is not what lay under it); the server's painting of backgrounds
  // as the window goes is seen.
  const QRect frame = window.frameGeometry() & window.screen()->virtualGeometry();
  // Qt's logical pixels become server pixels: at a ratio of 2, x 100 and width 300 become 200 and
  // 600.
  const double scale = window.devicePixelRatioF();
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  // A round trip: the server handles a connection's requests in order, so once this reply is back
  // the earlier ones have been processed.
  const auto sync = [x11] {
    if (x11) std::free(xcb_get_input_focus_reply(x11->connection(), xcb_get_input_focus(x11->connection()), nullptr));
  };
  sync();
  auto watch = std::make_unique<XcbRepaintWatch>(WindowServerRect{
      static_cast<int32_t>(frame.x() * scale), static_cast<int32_t>(frame.y() * scale),
      static_cast<int32_t>(frame.width() * scale), static_cast<int32_t>(frame.height() * scale)});
  hide();
  // The hide must have reached the server before the watch is told that the window is gone.
  sync();
  watch->windowGone();
  // Without a working watch, or with the redraw already done, the callback runs before this
  // function returns, so callers must be ready for both timings.
  if (!watch->watching() || watch->repainted()) {
    then();
    return;
  }
  new RepaintWait(&window, std::move(watch), std::move(then));
}
