#include "app/popup/QVTimeLineTopicMeetCellView.h"

#include <QGridLayout>
#include <QHBoxLayout>

#include <chrono>

#include "app/popup/QVTimeLineTopicCellView.h"
#include "app/text/QVDateFormatter.h"
#include "app/text/QVLocalizedFormat.h"
#include "app/text/QVLocalizedString.h"
#include "app/text/QVLocalizedText.h"
#include "app/uikit/QVButtonTextColor.h"
#include "app/uikit/QVTailTruncatedLabel.h"
#include "model/binder/QVBinder.h"
#include "model/binder/QVMeetBinder.h"
#include "model/member/QVBinderMember.h"

QVTimeLineTopicMeetCellView::QVTimeLineTopicMeetCellView(QWidget* parent)
    : QWidget(parent),
      titleLabel_(new QVTailTruncatedLabel(this)),
      updateTimeLabel_(new QLabel(this)),
      hostLabel_(new QVTailTruncatedLabel(this)),
      durationLabel_(new QVTailTruncatedLabel(this)),
      acceptButton_(makeButton("Accept", &QVTimeLineTopicMeetCellView::acceptActioin_)),
      rejectButton_(makeButton("Decline", &QVTimeLineTopicMeetCellView::rejectActioin_)),
      joinButton_(makeButton("Join", &QVTimeLineTopicMeetCellView::joinActioin_)),
      startButton_(makeButton("Start", &QVTimeLineTopicMeetCellView::startActioin_)) {
  // The buttons stand beside the host, so that the date, time and length
  // below have the row's whole width.
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(60, 4, 10, 4);
  layout->setVerticalSpacing(0);
  QFont bold = titleLabel_->font();
  bold.setBold(true);
  titleLabel_->setFont(bold);
  layout->addWidget(titleLabel_, 0, 0);
  layout->addWidget(updateTimeLabel_, 0, 1, Qt::AlignRight);
  layout->addWidget(hostLabel_, 1, 0);
  layout->addWidget(durationLabel_, 2, 0, 1, 2);
  auto* buttons = new QHBoxLayout();
  for (QPushButton* button : {acceptButton_, rejectButton_, joinButton_, startButton_}) {
    buttons->addWidget(button);
    button->hide();
  }
  layout->addLayout(buttons, 1, 1, Qt::AlignRight);
  layout->setColumnStretch(0, 1);
  for (QPushButton* button : {acceptButton_, joinButton_, startButton_}) {
    QVTimeLineTopicCellView::setFilledStyle(*button);
    QVButtonTextColor::setTextColor(*button, Qt::white);
  }
}

QPushButton* QVTimeLineTopicMeetCellView::makeButton(const char* title,
                                                     Action QVTimeLineTopicMeetCellView::*action) {
  auto* button = new QPushButton(QVLocalizedText(title), this);
  connect(button, &QPushButton::clicked, this, [this, button, action] {
    if (this->*action) (this->*action)(button);
  });
  return button;
}

QVTimeLineTopicMeetCellView::Buttons QVTimeLineTopicMeetCellView::buttonsFor(bool started,
                                                                             uint64_t scheduledEnd,
                                                                             uint64_t nowSeconds, int status,
                                                                             bool isOwner) {
  if (started) return Buttons::kJoin;
  if (scheduledEnd / 1000 > nowSeconds && status == QVTimeLineTopicCellView::kStatusInvited)
    return Buttons::kAcceptDecline;
  return isOwner ? Buttons::kStart : Buttons::kNone;
}

std::string QVTimeLineTopicMeetCellView::lengthText(uint64_t scheduledStart, uint64_t scheduledEnd) {
  // An end before the start would wrap round in unsigned arithmetic.
  if (scheduledEnd <= scheduledStart) return std::string();
  return QVDateFormatter::formatTimeLengthString((scheduledEnd - scheduledStart) / 1000);
}

std::string QVTimeLineTopicMeetCellView::durationText(bool started, uint64_t scheduledStart,
                                                      uint64_t scheduledEnd) {
  if (started) return QVLocalizedString("Now");
  if (scheduledStart == 0 || scheduledEnd == 0) return std::string();
  const QVDateFormatter::Date date =
      std::chrono::system_clock::time_point(std::chrono::seconds(scheduledStart / 1000));
  const std::string day = QVDateFormatter::getLocalizedShortDateString(date).value_or(std::string());
  const std::string time = QVDateFormatter::getLocalizedShortTimeString(date).value_or(std::string());
  const std::string length = lengthText(scheduledStart, scheduledEnd);
  if (length.empty()) return QVLocalizedFormat("%@ %@", {day, time});
  return QVLocalizedFormat("%@ %@  •  %@", {day, time, length});
}

void QVTimeLineTopicMeetCellView::updateContents() {
  for (QPushButton* button : {acceptButton_, rejectButton_, joinButton_, startButton_}) button->hide();
  if (!binder_) return;
  const std::shared_ptr<QVMeetBinder> meet = binder_->toMeetBinder();
  QVBinder& source = meet ? static_cast<QVBinder&>(*meet) : *binder_;
  const bool started = source.isMeetStarted();
  const uint64_t start = source.meetScheduleStartTime();
  const uint64_t end = source.meetScheduleEndTime();
  const auto now = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  switch (buttonsFor(started, end, now, binder_->status(), binder_->isOwner())) {
    case Buttons::kJoin:
      joinButton_->show();
      break;
    case Buttons::kAcceptDecline:
      acceptButton_->show();
      rejectButton_->show();
      break;
    case Buttons::kStart:
      startButton_->show();
      break;
    case Buttons::kNone:
      break;
  }
  const std::shared_ptr<QVBinderMember> owner = binder_->owner();
  const std::string host = owner ? owner->firstName() : std::string();
  const std::string name = binder_->name();
  titleLabel_->setText(QString::fromStdString(name.empty() ? QVLocalizedFormat("%@'s Meet", {host}) : name));
  updateTimeLabel_->setText(QString::fromStdString(QVTimeLineTopicCellView::lastActivityText(*binder_)));
  // A host without a name would read as a bare "Host:".
  hostLabel_->setText(QString::fromStdString(QVLocalizedFormat("Host: %@", {host})));
  hostLabel_->setVisible(!host.empty());
  durationLabel_->setText(QString::fromStdString(durationText(started, start, end)));
}
