#include "app/uikit/QVWindowShadow.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include "app/uikit/QVWindowHints.h"
#include "platform/services/XcbWindowServer.h"

namespace {

constexpr int kMargin = 16;
// The shadow falls a little below the content, as under a light above it.
constexpr qreal kDrop = 2;
// The darkest the shadow gets, next to the content's edge.
constexpr int kDarkestAlpha = 72;

// Paints the shadow at each painting of its window, before the children.
class WindowShadow final : public QObject {
 public:
  WindowShadow(QWidget& window, int margin, qreal radius)
      : QObject(&window), window_(window), margin_(margin), radius_(radius) {
    window.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::Paint) paint();
    return false;
  }

 private:
  // Rounded rectangles ever wider and fainter around the content: their
  // layers add up to a shadow that fades from the content's edge outwards.
  void paint() {
    QPainter painter(&window_);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF content =
        QRectF(window_.rect()).adjusted(margin_, margin_, -margin_, -margin_).translated(0, kDrop);
    // The window's own edge stays clear.
    const QColor layer(0, 0, 0, std::max(1, kDarkestAlpha / margin_));
    for (int spread = margin_ - 1; spread > 0; --spread) {
      QPainterPath path;
      path.addRoundedRect(content.adjusted(-spread, -spread, spread, spread), radius_ + spread, radius_ + spread);
      painter.fillPath(path, layer);
    }
  }

  QWidget& window_;
  int margin_;
  qreal radius_;
};

}  // namespace

int QVWindowShadow::margin() {
  const bool composed =
      QGuiApplication::platformName() != QLatin1String("xcb") || XcbWindowServer::compositingManagerRunsOn();
  return composed ? kMargin : 0;
}

void QVWindowShadow::install(QWidget& window, int margin, qreal radius) {
  if (margin <= 0) return;
  new WindowShadow(window, margin, radius);
  QVWindowHints::setShadowMargins(window, QMargins(margin, margin, margin, margin));
}
