/*
 * Fills one result row from the item it was given. The owner sets an item and then calls
 * updateContents, since setting it alone changes nothing on screen; that call writes the title,
 * picks one of two picture views and turns the item's state into a button, a spinner or neither.
 * Pictures may arrive later, so both picture calls carry a guard that checks the cell still shows
 * the binder they were made for. A click only runs the owner's handler: the cell does not change
 * the item's state.
 */
#include "app/popup/QVSearchBinderCell.h"

#include <QHBoxLayout>
#include <QPointer>

#include "app/popup/QVGlobalSearchResultItem.h"
#include "app/uikit/QVBinderPicture.h"
#include "app/uikit/QVPopupImages.h"
#include "app/uikit/QVTailTruncatedLabel.h"
#include "model/binder/QVBinder.h"

QVSearchBinderCell::QVSearchBinderCell(QWidget* parent)
    : QWidget(parent),
      coverImageView_(new QVCoverImageView(this)),
      groupChatPicView_(new GLGroupChatPicView(this)),
      textField_(new QVTailTruncatedLabel(this)),
      moreButton_(new QVCursorButton(this)),
      progressIndicator_(new QVLineSpinnerView(this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 5, 10, 5);
  coverImageView_->setFixedSize(36, 36);
  groupChatPicView_->setFixedSize(36, 36);
  layout->addWidget(coverImageView_);
  layout->addWidget(groupChatPicView_);
  layout->addWidget(textField_, 1);
  moreButton_->setFlat(true);
  moreButton_->setFixedSize(20, 20);
  moreButton_->setCursor(Qt::PointingHandCursor);
  progressIndicator_->setFixedSize(16, 16);
  layout->addWidget(moreButton_);
  layout->addWidget(progressIndicator_);
  moreButton_->hide();
  progressIndicator_->hide();
  connect(moreButton_, &QPushButton::clicked, this, &QVSearchBinderCell::moreButtonClicked);
}

std::string QVSearchBinderCell::binderId() const {
  const auto binder = item_ ? std::dynamic_pointer_cast<QVBinder>(item_->baseObject()) : nullptr;
  return binder ? binder->binderId() : std::string();
}

void QVSearchBinderCell::updateContents() {
  const QString title = item_ ? QString::fromStdString(item_->title()) : QString();
  textField_->setText(title);
  textField_->setToolTip(title);
  const auto binder = item_ ? std::dynamic_pointer_cast<QVBinder>(item_->baseObject()) : nullptr;
  // Without a binder only the title has changed; picture, button and spinner stay as they were.
  if (!binder) return;
  // Called when a picture arrives, perhaps after the cell is deleted: the QPointer is then null
  // and the answer false. The id is copied, so a new item for the same binder still accepts the
  // picture.
  const QVBinderPicture::Guard guard = [cell = QPointer<QVSearchBinderCell>(this), id = binder->binderId()] {
    return cell && cell->binderId() == id;
  };
  if (binder->isPrivateConversation() && binder->membersCount() > 1) {
    coverImageView_->hide();
    groupChatPicView_->show();
    QVBinderPicture::showMembers(*groupChatPicView_, *binder, guard);
  } else {
    groupChatPicView_->hide();
    coverImageView_->show();
    QVBinderPicture::showCover(*coverImageView_, *binder, guard);
  }
  showState(item_->state());
}

void QVSearchBinderCell::showState(int64_t state) {
  // The image is named after the present state, not after what a click does: a collapsed item
  // shows search_collapse.
  auto showMore = [this](const QString& image) {
    moreImage_ = image;
    moreButton_->setIcon(QPixmap::fromImage(QVPopupImages::imageNamed(image)));
    moreButton_->setAccessibleName(QVPopupImages::expandButtonName(image));
    moreButton_->show();
    progressIndicator_->hide();
  };
  switch (state) {
    case QVGlobalSearchResultItem::kStateTitleMatch:
      moreButton_->hide();
      progressIndicator_->hide();
      break;
    case QVGlobalSearchResultItem::kStateCollapsed:
      showMore("search_collapse");
      break;
    case QVGlobalSearchResultItem::kStateSearching:
      moreButton_->hide();
      progressIndicator_->show();
      break;
    case QVGlobalSearchResultItem::kStateExpanded:
      showMore("search_expand");
      break;
    // An unknown state leaves button and spinner as they were.
    default:
      break;
  }
}

void QVSearchBinderCell::moreButtonClicked() {
  if (handleMoreButtonClicked_) handleMoreButtonClicked_();
}
