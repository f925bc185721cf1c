/*
 * Makes buttons in two looks and paints the filled one. Both factories go through make for title,
 * font and click action, then set the title colour. Whether image_ is null decides the painting: a
 * null image leaves it to QPushButton, any other is stretched under a title drawn here.
 */
#include "app/uikit/QVCursorButton.h"

#include <QPainter>
#include <QPainterPath>

#include "app/uikit/QVButtonTextColor.h"
#include "app/uikit/QVColorExtension.h"
#include "app/uikit/QVFontExtension.h"
#include "app/uikit/QVImageExtension.h"

QVCursorButton::QVCursorButton(QWidget* parent) : QPushButton(parent) {
  setFlat(true);
}

QImage QVCursorButton::blueButtonImage() {
  QImage image = QVImageExtension::transparentImage(QSize(40, 16));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  // The corners stretch with the image: on a 120 by 32 button the radius of 3 becomes 9 across and
  // 6 down.
  shape.addRoundedRect(QRectF(image.rect()), 3, 3);
  painter.fillPath(shape, QVColorExtension::quorvelBlueColor());
  return image;
}

QVCursorButton* QVCursorButton::make(const QString& title, QObject* context, std::function<void()> action) {
  // Created without a parent, so the caller owns the button until it is given one.
  auto* button = new QVCursorButton();
  button->setText(title);
  button->setFont(QVFontExtension::operationTextLabelFont());
  // Passing context ties the connection to its lifetime as well as the button's. The action is
  // moved into the handler, and an empty one makes the click do nothing.
  QObject::connect(button, &QPushButton::clicked, context, [action = std::move(action)] {
    if (action) action();
  });
  return button;
}

QVCursorButton* QVCursorButton::customButtonWithTitle(const QString& title, QObject* context,
                                                      std::function<void()> action) {
  QVCursorButton* button = make(title, context, std::move(action));
  // Setting an image is what switches paintEvent to the filled look.
  button->image_ = blueButtonImage();
  QVButtonTextColor::setTextColor(*button, QVColorExtension::quorvelWhiteColor());
  return button;
}

QVCursorButton* QVCursorButton::linkStyleButtonWithTitle(const QString& title, QObject* context,
                                                         std::function<void()> action) {
  QVCursorButton* button = make(title, context, std::move(action));
  QVButtonTextColor::setTextColor(*button, QVColorExtension::quorvelBrandingColor());
  // Comes after title and font are set, because the size hint depends on both.
  button->adjustSize();
  return button;
}

void QVCursorButton::setActive(bool active) {
  const QImage blue = blueButtonImage();
  // Both cases start from fresh blue artwork, so repeated switching never tints an already tinted
  // image. Both also set an image, so a link button is drawn filled after this call.
  image_ = active ? blue
                  : QVImageExtension::maskImageNamed(
                        blue, *QVColorExtension::quorvelColorWithHexString(std::string("#F0F2F5")));
  QVButtonTextColor::setTextColor(
      *this, active ? QVColorExtension::quorvelWhiteColor() : QVColorExtension::quorvelGray60Color());
  setEnabled(active);
  update();
}

void QVCursorButton::paintEvent(QPaintEvent* event) {
  if (image_.isNull()) {
    QPushButton::paintEvent(event);
    return;
  }
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Scaled on both axes independently, under the title.
  painter.drawImage(QRectF(rect()), image_);
  // Read from the palette, where setTextColor put it for the disabled state too, so the inactive
  // grey shows.
  painter.setPen(palette().color(QPalette::ButtonText));
  painter.setFont(font());
  painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}
