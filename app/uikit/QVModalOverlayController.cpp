/*
 * Shows content in a dimmed layer over a window and reports when it has opened and closed.
 * presentViewController builds the layer and either places the content at once or slides it up;
 * both ways end in overlayDidShow. dismissViewControllerAnimated hides the layer and ends in
 * overlayDidClose. An event filter tells the layer of the content's moves, so frame and shadow
 * keep up during the slide.
 */
#include "app/uikit/QVModalOverlayController.h"

#include <QEvent>
#include <QPainter>
#include <QPropertyAnimation>

#include "app/uikit/ITShadowView.h"
#include "app/uikit/QVColorExtension.h"

namespace {

constexpr float kOverlayShadowHeight = 8;
constexpr float kOverlayShadowOpacity = 0.3f;

// The dimmed layer: it takes the clicks on its background and does nothing
// with them, so the window below stays out of reach and the overlay open.
// Its content gets a frame and a shadow under it, wherever it moves.
class OverlayLayer final : public QWidget {
 public:
  explicit OverlayLayer(QWidget* window) : QWidget(window), shadow_(new ITShadowView(this)) {
    setGeometry(window->rect());
    shadow_->setShadowBorderColor(QColor(Qt::black));
    shadow_->setShadowHeight(kOverlayShadowHeight);
    shadow_->setShadowOpacity(kOverlayShadowOpacity);
    shadow_->setTopMargin(shadow_->fadeMargin());
    shadow_->setHidenBottomShadow(true);
    shadow_->hide();
  }

  void setContent(QWidget* content) {
    content_ = content;
    // From here the layer owns the content. setParent also hides it, so it has to be shown again
    // afterwards.
    content->setParent(this);
    content->installEventFilter(this);
  }

 protected:
  void mousePressEvent(QMouseEvent*) override {}
  void mouseReleaseEvent(QMouseEvent*) override {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == content_ &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
      const QRect frame = content_->geometry();
      // QRect::bottom() is the last row inside: content at y 100, 50 high, ends at 149, its frame
      // line lies on 150 and the shadow starts at 151.
      shadow_->setGeometry(frame.x(), frame.bottom() + 2, frame.width(), static_cast<int>(kOverlayShadowHeight));
      shadow_->show();
      update();
    }
    return false;
  }
  void paintEvent(QPaintEvent*) override {
    // Black at 60 %, painted rather than set as a style sheet, which the
    // content would inherit.
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 153));
    if (!content_) return;
    painter.setPen(QVColorExtension::quorvelDarkGrayColor());
    painter.drawRect(content_->geometry().adjusted(-1, -1, 0, 0));
  }

 private:
  ITShadowView* shadow_;
  QPointer<QWidget> content_;
};

constexpr int kSlideMilliseconds = 250;

}  // namespace

QVModalOverlayController::~QVModalOverlayController() { delete overlay_; }

void QVModalOverlayController::presentViewController(QWidget* content, QWidget* window, bool animated,
                                                     Completion open) {
  // Takes an earlier content and its slide along, since both are the old layer's children; no
  // handler runs.
  delete overlay_;
  auto* overlay = new OverlayLayer(window);
  overlay_ = overlay;
  content_ = content;
  open_ = std::move(open);
  animated_ = animated;
  overlay->setContent(content);
  content->adjustSize();
  // Needs the adjusted size: 400 x 300 in an 800 x 600 window lands at (200, 150), and the slide
  // starts from y 600, just out of sight.
  const QPoint centre((window->width() - content->width()) / 2, (window->height() - content->height()) / 2);
  overlay_->show();
  content->show();
  overlay_->raise();
  if (!animated) {
    content->move(centre);
    overlayDidShow();
    return;
  }
  auto* slide = new QPropertyAnimation(content, "pos", overlay_);
  slide->setDuration(kSlideMilliseconds);
  slide->setStartValue(QPoint(centre.x(), window->height()));
  slide->setEndValue(centre);
  // With the layer as context the connection ends with it, so the handler cannot reach a destroyed
  // controller.
  QObject::connect(slide, &QPropertyAnimation::finished, overlay_, [this] { overlayDidShow(); });
  slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void QVModalOverlayController::dismissViewControllerAnimated(bool /*animated*/, Completion close) {
  close_ = std::move(close);
  if (!overlay_) return;
  overlay_->hide();
  overlayDidClose();
}

void QVModalOverlayController::overlayDidShow() {
  if (open_) open_();
}

void QVModalOverlayController::overlayDidClose() {
  // The content goes before the close handler runs.
  delete content_;
  overlay_->deleteLater();
  // Cleared before the handler runs, so the handler may present a new overlay.
  overlay_ = nullptr;
  if (close_) close_();
}
