/*
 * Lays out one picker row and fills it from a binder. Setting the binder changes nothing on
 * screen; updateContents must follow it to refresh the name, the check mark and the picture. The
 * check mark is drawn in code and follows the chosen flag held by the binder entity, which the row
 * reads but does not write.
 */
#include "app/transfer/QVSelectionTopicCellView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>

#include "app/uikit/GLGroupChatPicView.h"
#include "app/uikit/QVBinderDisplay.h"
#include "app/uikit/QVBinderPicture.h"
#include "app/uikit/QVColorExtension.h"
#include "app/uikit/QVCoverImageView.h"
#include "model/binder/QVBinder.h"

namespace {

constexpr int kCoverSide = 32;
constexpr int kCheckSide = 18;

}  // namespace

QVSelectionTopicCellView::QVSelectionTopicCellView(QWidget* parent)
    : QWidget(parent),
      textField_(new QVTailTruncatedLabel(this)),
      coverImageView_(new QVCoverImageView(this)),
      groupChatPicView_(new GLGroupChatPicView(this)),
      selectedImageView_(new QLabel(this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(12, 4, 14, 4);
  layout->setSpacing(10);
  coverImageView_->setFixedSize(kCoverSide, kCoverSide);
  groupChatPicView_->setFixedSize(kCoverSide, kCoverSide);
  layout->addWidget(coverImageView_);
  layout->addWidget(groupChatPicView_);
  // Plain text keeps a name that contains markup from being rendered as rich text.
  textField_->setTextFormat(Qt::PlainText);
  layout->addWidget(textField_, 1);
  selectedImageView_->setFixedSize(kCheckSide, kCheckSide);
  layout->addWidget(selectedImageView_);
  // The row keeps its own colours whether or not it is highlighted.
  setAttribute(Qt::WA_TranslucentBackground);
}

QImage QVSelectionTopicCellView::checkImage(bool checked) {
  // 36 by 36 pixels at a ratio of 2 make an 18 by 18 picture, so the painter below works in units
  // of 0 to 18. The ratio must be set before the painter starts.
  QImage image(kCheckSide * 2, kCheckSide * 2, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // The margin of 1 leaves room for the ring's 1.5 wide pen, which reaches 0.75 outside the
  // circle.
  const QRectF circle(1, 1, kCheckSide - 2, kCheckSide - 2);
  if (checked) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QVColorExtension::quorvelBrandingColor());
    painter.drawEllipse(circle);
    QPainterPath tick;
    tick.moveTo(5, 9.5);
    tick.lineTo(8, 12.5);
    tick.lineTo(13.5, 6);
    painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(tick);
  } else {
    painter.setPen(QPen(QColor(190, 190, 190), 1.5));
    painter.drawEllipse(circle);
  }
  painter.end();
  image.setText("name", checked ? "member_check_on" : "member_check_off");
  return image;
}

// Changes only the picture and its name; the caller keeps the binder's chosen flag in step.
void QVSelectionTopicCellView::setChecked(bool checked) {
  const QImage image = checkImage(checked);
  checkImageName_ = image.text("name");
  selectedImageView_->setPixmap(QPixmap::fromImage(image));
}

void QVSelectionTopicCellView::updateContents() {
  if (!binder_) return;
  // A long name is cut at the row's width; its tool tip holds it whole.
  const QString name = QString::fromStdString(QVBinderDisplay::displayName(*binder_));
  textField_->setText(name);
  textField_->setToolTip(name);
  setChecked(QVBinderDisplay::isSelected(*binder_));
  // The weak pointer does not keep the binder alive for a late picture. Testing binder_ first
  // matters: a row without a binder would otherwise equal an expired one, null to null.
  const QVBinderPicture::Guard guard = [row = QPointer<QVSelectionTopicCellView>(this),
                                        shown = std::weak_ptr<QVBinder>(binder_)] {
    return row && row->binder_ && row->binder_ == shown.lock();
  };
  QVBinderPicture::showPicture(*groupChatPicView_, *coverImageView_, *binder_, guard);
}
