/*
 * Turns Qt pointer events into calls on the selection model and then shows the state that model
 * reports. Handlers convert the position to y-up coordinates, update the selection, and call
 * layOut() to move the border, hint and toolbar and schedule a repaint. Painting reads the
 * selection's frame again, so the hole and the child widgets come from the same state. A toolbar
 * has to be adopted before the selection is shown, because its size feeds the placement.
 */
#include "app/clip/QVClipView.h"

#include <QDateTime>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>

#include "app/clip/GKCropBorderGeometry.h"
#include "app/clip/GKCropBorderView.h"
#include "app/text/QVLocalizedString.h"
#include "app/text/QVStringExtension.h"

namespace {

constexpr char kHint[] = "Press ESC key to exit";
constexpr int kToolbarFadeMs = 500;

std::chrono::milliseconds Now() { return std::chrono::milliseconds(QDateTime::currentMSecsSinceEpoch()); }

}  // namespace

QVClipView::QVClipView(const QSize& size, QVClipSelection::Type type, QVDisplayList displays, QWidget* parent)
    : GKImageCropOverlayView(parent), selection_(QSizeF(size), type, &Now), displays_(std::move(displays)) {
  resize(size);
  // Without tracking, Qt sends moves just while a button is held, and the hover branch of
  // mouseMoveEvent would not run.
  setMouseTracking(true);
  cropBorderView_ = new GKCropBorderView(this);
  cropBorderView_->hide();
  indicatorField_ = new QLabel(this);
  QFont font = indicatorField_->font();
  font.setPointSize(12);
  indicatorField_->setFont(font);
  QPalette palette = indicatorField_->palette();
  palette.setColor(QPalette::WindowText, QColor::fromRgbF(1.f, 1.f, 1.f, 0.8f));
  indicatorField_->setPalette(palette);
  // Presses on the hint fall through to this view, so a drag can begin there.
  indicatorField_->setAttribute(Qt::WA_TransparentForMouseEvents);
  const std::string hint = QVLocalizedString(kHint);
  indicatorField_->setText(QString::fromStdString(hint));
  // Measured with the label's own font, so the frame the selection computes matches the drawn
  // text.
  selection_.setHintTextSize(QVStringExtension::caculateSizeWithFontType(hint, font));
  selection_.setMainDisplayFrame(displays_.screenFrame(displays_.mainIndex));
}

// Flips a y-up rectangle to Qt's y-down one; its top edge is y plus height. In a view 300 high, y
// 50 with height 150 gives a widget top of 300 - 50 - 150 = 100.
QRectF QVClipView::toWidget(const QRectF& viewRect) const {
  return QRectF(viewRect.x(), height() - viewRect.y() - viewRect.height(), viewRect.width(), viewRect.height());
}

QRect QVClipView::contentViewGeometry() const { return toWidget(selection_.contentViewFrame()).toRect(); }

// Flips twice: from y-up screen to Qt's global coordinates, then, after mapping into the widget,
// back to y-up within this view.
QPointF QVClipView::fetchLocationFromScreen(const QPointF& screenPoint) const {
  return toView(mapFromGlobal(displays_.flip(screenPoint)));
}

// Reparenting hands the toolbar's lifetime to this view. Clearing the appeared flag lets a newly
// adopted bar fade in again; a null toolbar leaves the selection with the size it had before.
void QVClipView::adoptToolbar(QWidget* toolbar) {
  toolbarView_ = toolbar;
  toolbarAppeared_ = false;
  if (toolbar) {
    toolbar->setParent(this);
    toolbar->hide();
    selection_.setToolbarSize(QSizeF(toolbar->size()));
  }
}

void QVClipView::showClipViewWithFrame(const QRectF& rect, QWidget* toolbar) {
  adoptToolbar(toolbar);
  selection_.showClipViewWithFrame(rect);
  layOut();
}

void QVClipView::showSelectedWithFrame(const QRectF& rect, QWidget* toolbar) {
  adoptToolbar(toolbar);
  selection_.showSelectedWithFrame(rect);
  layOut();
}

void QVClipView::setFrameForContentView(const QRectF& rect) {
  selection_.setFrameForContentView(rect);
  layOut();
}

void QVClipView::setContentFrame(const QRectF& rect) {
  selection_.setContentFrame(rect);
  layOut();
}

void QVClipView::setOverlayAlpha(double alpha) {
  overlayAlpha_ = alpha;
  update();
}

void QVClipView::setLayerBackground(const std::optional<QColor>& color) {
  layerBackground_ = color;
  update();
}

void QVClipView::layOut() {
  setCropSize(selection_.contentViewFrame().size());
  cropBorderView_->setGeometry(toWidget(selection_.borderFrame()).toRect());
  cropBorderView_->setVisible(selection_.borderShown());
  indicatorField_->setGeometry(toWidget(selection_.hintFrame()).toRect());
  indicatorField_->setVisible(selection_.hintVisible());
  if (toolbarView_) {
    const QPoint place = toWidget(selection_.toolbarFrame()).toRect().topLeft();
    // A bar sliding in goes on to where the selection now puts it.
    if (toolbarSlide_ && toolbarSlide_->state() == QAbstractAnimation::Running) {
      // Moving the bar directly would be undone by the animation's next step, so its target
      // changes instead.
      toolbarSlide_->setEndValue(place);
    } else {
      toolbarView_->move(place);
    }
    if (selection_.toolbarShown() && !toolbarAppeared_) {
      // The bar fades in the first time it shows.
      toolbarAppeared_ = true;
      // The toolbar owns the effect and the effect owns the animation, so both go away with the
      // toolbar.
      auto* fade = new QGraphicsOpacityEffect(toolbarView_);
      toolbarView_->setGraphicsEffect(fade);
      auto* animation = new QPropertyAnimation(fade, "opacity", fade);
      animation->setDuration(kToolbarFadeMs);
      animation->setStartValue(0.0);
      animation->setEndValue(1.0);
      animation->start();
      toolbarView_->show();
      toolbarView_->raise();
    }
  }
  update();
}

void QVClipView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  drawCropOverlay(painter);
  // Source mode replaces pixels instead of blending, so a transparent hole really clears what was
  // painted there.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  // The dimming over the layer's colour outside, the layer's colour alone in
  // the hole.
  const double under = layerBackground_ ? layerBackground_->alphaF() : 0.0;
  // Combines two translucent layers into one opacity. With a layer alpha of 0.2 and an overlay of
  // 0.5, this is 1 - 0.8 * 0.5 = 0.6; with no layer colour it is just the overlay's alpha.
  const double outside = 1.0 - (1.0 - under) * (1.0 - overlayAlpha_);
  const QColor dimming = QColor::fromRgbF(0.f, 0.f, 0.f, static_cast<float>(outside));
  const QColor hole = layerBackground_ ? *layerBackground_ : QColor(Qt::transparent);
  const QRectF content = toWidget(selection_.contentViewFrame());
  if (backdrop_.isNull()) {
    painter.fillRect(rect(), dimming);
    painter.fillRect(content, hole);
    return;
  }
  // The same colours laid over the screen's picture: opaque pixels that look
  // as the translucent ones do on a composited desktop.
  painter.drawImage(rect(), backdrop_);
  // Over the picture the colours must blend; Source mode would replace it with translucent black.
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  // Keeps the dimming out of the hole, where the picture has to stay undimmed. The hole then gets
  // the layer's colour alone, and a transparent one changes nothing.
  painter.setClipRegion(QRegion(rect()) - QRegion(content.toRect()));
  painter.fillRect(rect(), dimming);
  painter.setClipping(false);
  painter.fillRect(content, hole);
}

void QVClipView::setBackdrop(const QImage& picture) {
  backdrop_ = picture;
  update();
}

void QVClipView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPointF point = toView(event->position());
  selection_.mouseDown(point, 1);
  cropBorderView_->setBeDragging(true);
  layOut();
  updateCursor(point);
}

// Qt delivers the second press of a double click here instead of to mousePressEvent, so the click
// count of 2 is passed from here.
void QVClipView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  selection_.mouseDown(toView(event->position()), 2);
}

void QVClipView::mouseMoveEvent(QMouseEvent* event) {
  const QPointF point = toView(event->position());
  if (event->buttons() & Qt::LeftButton) {
    selection_.mouseDragged(point);
    layOut();
  } else {
    // Hovering reports screen coordinates, y up, while a drag above reports coordinates within
    // this view.
    selection_.mouseMoved(displays_.flip(event->globalPosition()));
    layOut();
  }
  updateCursor(point);
}

void QVClipView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    selection_.rightMouseUp();
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  // Read before mouseUp() so that the release which first shows the toolbar can be told from later
  // ones. layOut() must come before the slide, which takes the bar's laid-out position as its end.
  const bool hadToolbar = selection_.toolbarShown();
  selection_.mouseUp();
  cropBorderView_->setBeDragging(false);
  layOut();
  if (!hadToolbar && selection_.toolbarShown()) slideToolbarIn();
  updateCursor(toView(event->position()));
}

void QVClipView::slideToolbarIn() {
  if (!toolbarView_) return;
  // From the middle of the main display (its half width and height in this
  // view, y up) to its place, while it fades in.
  const QSizeF main = displays_.mainFrame().size();
  // With a main display of 1024 x 768, a view 768 high and a bar 36 high, the start is x 512, y
  // 768 - 384 - 36 = 348.
  const QPoint from(qRound(main.width() / 2), height() - qRound(main.height() / 2) - toolbarView_->height());
  toolbarSlide_ = new QPropertyAnimation(toolbarView_, "pos", toolbarView_);
  toolbarSlide_->setDuration(kToolbarFadeMs);
  toolbarSlide_->setStartValue(from);
  // Taken before the move below, while the bar still stands at its final place.
  toolbarSlide_->setEndValue(toolbarView_->pos());
  toolbarView_->move(from);
  // The animation deletes itself when done, and the guarded pointer then becomes null, so layOut()
  // goes back to moving the bar directly.
  toolbarSlide_->start(QAbstractAnimation::DeleteWhenStopped);
}

void QVClipView::updateCursor(const QPointF& viewPoint) {
  if (!selection_.borderShown()) return;
  const QRectF border = selection_.borderFrame();
  const std::optional<Qt::CursorShape> shape =
      GKCropBorderGeometry::cursorAt(viewPoint - border.topLeft(), border.width(), border.height(),
                                     cropBorderView_->beDragging(), cropBorderView_->hideHandleRect());
  // During a drag the pointer keeps its shape wherever it goes.
  if (shape) {
    setCursor(*shape);
  } else if (!cropBorderView_->beDragging()) {
    setCursor(Qt::ArrowCursor);
  }
}
