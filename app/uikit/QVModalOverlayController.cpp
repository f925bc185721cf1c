#include "QVModalOverlayController.h"

#include <QPropertyAnimation>

namespace {

// The dimmed layer: it takes the clicks on its background and does nothing
// with them, so the window below stays out of reach and the overlay open.
class OverlayLayer final : public QWidget {
 public:
  explicit OverlayLayer(QWidget* window) : QWidget(window) {
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("background-color: rgba(0, 0, 0, 153);");
    setGeometry(window->rect());
  }

 protected:
  void mousePressEvent(QMouseEvent*) override {}
  void mouseReleaseEvent(QMouseEvent*) override {}
};

constexpr int kSlideMilliseconds = 250;

}  // namespace

QVModalOverlayController::~QVModalOverlayController() { delete overlay_; }

void QVModalOverlayController::presentViewController(QWidget* content, QWidget* window, bool animated,
                                                     Completion open) {
  delete overlay_;
  overlay_ = new OverlayLayer(window);
  content_ = content;
  open_ = std::move(open);
  animated_ = animated;
  content->setParent(overlay_);
  content->adjustSize();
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
  overlay_ = nullptr;
  if (close_) close_();
}
