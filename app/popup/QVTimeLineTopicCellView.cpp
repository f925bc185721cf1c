#include "app/popup/QVTimeLineTopicCellView.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>

#include "app/popup/QVFeedSentence.h"
#include "app/text/QVDateFormatter.h"
#include "app/text/QVLocalizedText.h"
#include "app/uikit/QVBinderDisplay.h"
#include "app/uikit/QVBinderPicture.h"
#include "app/uikit/QVButtonTextColor.h"
#include "app/uikit/QVColorExtension.h"
#include "app/uikit/QVReadableColors.h"
#include "app/uikit/QVTailTruncatedLabel.h"
#include "app/uikit/QVTailWrappedLabel.h"
#include "model/binder/QVBinder.h"
#include "model/feed/QVFeed.h"

QVTimeLineTopicCellView::QVTimeLineTopicCellView(QWidget* parent)
    : QWidget(parent),
      topicTextField_(new QVTailTruncatedLabel(this)),
      subTopicTextField_(new QVTailWrappedLabel(this)),
      timestampTextField_(new QLabel(this)),
      acceptButton_(new QPushButton(this)),
      rejectButton_(new QPushButton(QVLocalizedText("Decline"), this)),
      groupChatPicView_(new GLGroupChatPicView(this)),
      coverImageView_(new QVCoverImageView(this)),
      unreadBadgeView_(new QVBadgeImageView(this)) {
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(10, 6, 10, 6);
  layout->setHorizontalSpacing(8);
  layout->setVerticalSpacing(2);
  groupChatPicView_->setFixedSize(40, 40);
  coverImageView_->setFixedSize(40, 40);
  layout->addWidget(groupChatPicView_, 0, 0, 2, 1, Qt::AlignTop);
  layout->addWidget(coverImageView_, 0, 0, 2, 1, Qt::AlignTop);
  QFont bold = topicTextField_->font();
  bold.setBold(true);
  topicTextField_->setFont(bold);
  layout->addWidget(topicTextField_, 0, 1);
  layout->addWidget(timestampTextField_, 0, 2, Qt::AlignRight);
  layout->addWidget(subTopicTextField_, 1, 1);
  auto* buttons = new QHBoxLayout();
  buttons->addWidget(acceptButton_);
  buttons->addWidget(rejectButton_);
  layout->addLayout(buttons, 2, 1, 1, 2);
  layout->addWidget(unreadBadgeView_, 1, 2, Qt::AlignRight);
  layout->setColumnStretch(1, 1);
  acceptButton_->hide();
  rejectButton_->hide();
  setFilledStyle(*acceptButton_);
  connect(acceptButton_, &QPushButton::clicked, this, [this] {
    if (acceptActioin_) acceptActioin_(acceptButton_);
  });
  connect(rejectButton_, &QPushButton::clicked, this, [this] {
    if (rejectActioin_) rejectActioin_(rejectButton_);
  });
}

void QVTimeLineTopicCellView::setFilledStyle(QPushButton& button) {
  // The blue darkened as far as the white title needs to be read.
  button.setStyleSheet(
      QString("QPushButton { background: %1; color: white; border: none; border-radius: 3px; "
              "padding: 3px 10px; }")
          .arg(QVReadableColors::fillUnder(Qt::white, QVColorExtension::quorvelBlueColor()).name()));
}

std::string QVTimeLineTopicCellView::binderId() const {
  return binder_ ? binder_->binderId() : std::string();
}

std::string QVTimeLineTopicCellView::lastActivityText(QVBinder& binder) {
  const std::shared_ptr<QVFeed> feed = binder.lastFeed();
  return QVDateFormatter::simpleTimeSinceTimestamp(feed ? feed->timestamp() : binder.updatedTime());
}

void QVTimeLineTopicCellView::setSubTitleConstraint(int room) {
  subTitleConstraint_ = room;
  auto* layout = static_cast<QGridLayout*>(this->layout());
  layout->setColumnMinimumWidth(2, room);
}

void QVTimeLineTopicCellView::clearUp() {
  groupChatPicView_->reset();
  groupChatPicView_->hide();
  coverImageView_->hide();
}

void QVTimeLineTopicCellView::updateContents() {
  if (!binder_) return;
  topicTextField_->setText(QString::fromStdString(QVBinderDisplay::displayName(*binder_)));
  timestampTextField_->setText(QString::fromStdString(lastActivityText(*binder_)));
  const std::shared_ptr<QVFeed> feed = binder_->lastFeed();
  subTopicTextField_->setCaption(
      feed ? QString::fromStdString(QVFeedSentence::actionDescriptionWithCompact(*feed, true)) : QString());

  const bool invited = binder_->status() == kStatusInvited;
  acceptButton_->setVisible(invited);
  rejectButton_->setVisible(invited);
  subTopicTextField_->setVisible(true);
  setSubTitleConstraint(invited ? kSubTitleRoomInvited : kSubTitleRoom);
  acceptButton_->setText(QVLocalizedText("Accept"));
  QVButtonTextColor::setTextColor(*acceptButton_, Qt::white);

  const QVBinderPicture::Guard guard = [row = QPointer<QVTimeLineTopicCellView>(this),
                                        id = binder_->binderId()] { return row && row->binderId() == id; };
  QVBinderPicture::showPicture(*groupChatPicView_, *coverImageView_, *binder_, guard);
  const uint64_t unread = binder_->unreadFeedCount();
  unreadBadgeView_->setVisible(unread != 0);
  if (unread != 0) unreadBadgeView_->setText(QString::number(static_cast<qulonglong>(unread)));
}
