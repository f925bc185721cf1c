/*
 * Keeps four buttons in a row and turns pointer positions into hover images and delegate calls.
 * Moves over the bar and, through the event filter, over its buttons all end in mouseMovedTo, in
 * the bar's coordinates. One flag remembers whether the pointer is within the buttons' area, so
 * entering and leaving are told once per crossing.
 */
#include "app/popup/QVTimelineStatusBarView.h"

#include <QHBoxLayout>
#include <QMouseEvent>

#include "app/config/QVLocalizedCustomize.h"
#include "app/text/QVLocalizedFormat.h"
#include "app/text/QVLocalizedText.h"
#include "app/uikit/QVColorExtension.h"
#include "app/uikit/QVImageExtension.h"
#include "app/uikit/QVPopupImages.h"

namespace {

// In the order of titleOf's cases and of the header's button accessors; show() derives the hover
// names from these.
constexpr const char* kImages[] = {"upload", "screencut", "record", "meet"};

}  // namespace

QVTimelineStatusBarView::QVTimelineStatusBarView(QWidget* parent) : QVBackgroundColorView(parent) {
  // Without tracking, here and on each button, Qt reports moves only while a mouse button is
  // pressed, and hovering would go unseen.
  setMouseTracking(true);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(20, 4, 20, 4);
  for (size_t i = 0; i < buttons_.size(); ++i) {
    auto* button = new QPushButton(this);
    button->setFlat(true);
    button->setFixedSize(32, 32);
    button->setIconSize(QSize(24, 24));
    button->setCursor(Qt::PointingHandCursor);
    button->setMouseTracking(true);
    button->installEventFilter(this);
    // The buttons show only images: screen readers name them by their titles.
    button->setAccessibleName(titleOf(int(i)));
    // Filled before show(), which reads the entry's button and image name.
    buttons_[i] = {button, kImages[i], QString()};
    show(buttons_[i], false);
    if (i > 0) layout->addStretch(1);
    layout->addWidget(button);
  }
}

QString QVTimelineStatusBarView::titleOf(int index) {
  switch (index) {
    case 0:
      return QVLocalizedText("Upload File");
    case 1:
      return QVLocalizedText("Capture Screen");
    case 2:
      return QVLocalizedText("Record Screen Clip");
    default:
      return QString::fromStdString(
          QVLocalizedFormat("Start %@", {QVLocalizedCustomize::localizedStringWithName("Meet")}));
  }
}

QString QVTimelineStatusBarView::imageOf(const QPushButton& button) const {
  for (const Entry& entry : buttons_) {
    if (entry.button == &button) return entry.shown;
  }
  return QString();
}

void QVTimelineStatusBarView::show(Entry& entry, bool hover) {
  entry.shown = hover ? entry.image + "_mouseover" : entry.image;
  QImage image = QVPopupImages::imageNamed(entry.shown);
  if (hover) image = QVImageExtension::maskImageNamed(image, QVColorExtension::quorvelBrandingColor());
  entry.button->setIcon(QPixmap::fromImage(image));
}

QRect QVTimelineStatusBarView::buttonArea() const {
  QRect area;
  // The bounding rectangle, gaps between the buttons included: passing from one button to the next
  // doesn't leave it. Uniting with the initial null rectangle gives the first button's geometry.
  for (const Entry& entry : buttons_) area = area.united(entry.button->geometry());
  return area;
}

void QVTimelineStatusBarView::mouseMovedTo(QPoint point) {
  const bool inArea = buttonArea().contains(point);
  if (inArea && !inButtonArea_) buttonAreaEntered();
  // Every button is set on each move, so the one just left gets its plain image back. In a gap no
  // button matches, and the delegate hears no new title.
  for (size_t i = 0; i < buttons_.size(); ++i) {
    const bool hover = buttons_[i].button->geometry().contains(point);
    show(buttons_[i], hover);
    if (hover && delegate_)
      delegate_->timelineStatusBarViewUpdateButton(*this, *buttons_[i].button, titleOf(int(i)));
  }
  if (!inArea && inButtonArea_) buttonAreaExited();
}

void QVTimelineStatusBarView::buttonAreaEntered() {
  // Set before the delegate is called, so a move handled during that call doesn't enter again.
  inButtonArea_ = true;
  if (delegate_) delegate_->timelineStatusBarViewMouseEntered(*this);
}

void QVTimelineStatusBarView::buttonAreaExited() {
  inButtonArea_ = false;
  for (Entry& entry : buttons_) show(entry, false);
  if (delegate_) delegate_->timelineStatusBarViewMouseExited(*this);
}

void QVTimelineStatusBarView::mouseMoveEvent(QMouseEvent* event) {
  QVBackgroundColorView::mouseMoveEvent(event);
  mouseMovedTo(event->position().toPoint());
}

void QVTimelineStatusBarView::leaveEvent(QEvent* event) {
  QVBackgroundColorView::leaveEvent(event);
  // The flag keeps an exit already told by mouseMovedTo from being told twice.
  if (inButtonArea_ && !buttonArea().contains(mapFromGlobal(QCursor::pos()))) buttonAreaExited();
}

bool QVTimelineStatusBarView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseMove) {
    // Button geometries are in the bar's coordinates, so the point is mapped first: (5, 6) in a
    // button at (20, 4) becomes (25, 10).
    if (auto* button = qobject_cast<QPushButton*>(watched))
      mouseMovedTo(button->mapTo(this, static_cast<QMouseEvent*>(event)->position().toPoint()));
  }
  return QVBackgroundColorView::eventFilter(watched, event);
}
