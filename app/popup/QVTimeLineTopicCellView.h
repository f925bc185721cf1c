// A binder's row of the timeline: display name, time of the last activity,
// the last feed's sentence, Accept and Decline for an invitation, the
// members' pictures of a conversation or the cover of any other binder, and
// the unread count. Pictures that arrive once the row shows another binder
// (or is gone) are dropped. Main thread.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/uikit/GLGroupChatPicView.h"
#include "app/uikit/QVBadgeImageView.h"
#include "app/uikit/QVCoverImageView.h"
#include "app/uikit/QVTailWrappedLabel.h"

class QVBinder;

class QVTimeLineTopicCellView : public QWidget {
 public:
  static constexpr int kStatusInvited = 10;
  // The subtitle's trailing room with and without the invitation buttons.
  static constexpr int kSubTitleRoomInvited = 80;
  static constexpr int kSubTitleRoom = 35;
  using Action = std::function<void(QWidget* sender)>;

  explicit QVTimeLineTopicCellView(QWidget* parent = nullptr);

  const std::shared_ptr<QVBinder>& binder() const { return binder_; }
  void setBinder(std::shared_ptr<QVBinder> binder) { binder_ = std::move(binder); }
  // Each runs with the pressed button as sender.
  void setAcceptActioin(Action action) { acceptActioin_ = std::move(action); }
  void setRejectActioin(Action action) { rejectActioin_ = std::move(action); }
  void updateContents();
  // The member pictures hidden and cleared, the cover hidden.
  void clearUp();

  // The time of the binder's last activity: its last feed's, else its update
  // time, as a short time today or a short date.
  static std::string lastActivityText(QVBinder& binder);
  // The rows' filled buttons (Accept, Join, Start): white titles on the
  // branding colour.
  static void setFilledStyle(QPushButton& button);
  // The binder id the row shows; empty without a binder.
  std::string binderId() const;

  QLabel* topicTextField() const { return topicTextField_; }
  QVTailWrappedLabel* subTopicTextField() const { return subTopicTextField_; }
  QLabel* timestampTextField() const { return timestampTextField_; }
  QPushButton* acceptButton() const { return acceptButton_; }
  QPushButton* rejectButton() const { return rejectButton_; }
  GLGroupChatPicView* groupChatPicView() const { return groupChatPicView_; }
  QVCoverImageView* coverImageView() const { return coverImageView_; }
  QVBadgeImageView* unreadBadgeView() const { return unreadBadgeView_; }
  int subTitleConstraint() const { return subTitleConstraint_; }
  // Views of the members' small pictures; the row shows the group picture
  // instead and puts none here.
  const std::vector<QWidget*>& smallAvatarIamgeArray() const { return smallAvatarImageViewArray_; }

 private:
  void setSubTitleConstraint(int room);

  std::shared_ptr<QVBinder> binder_;
  Action acceptActioin_;
  Action rejectActioin_;
  QLabel* topicTextField_;
  QVTailWrappedLabel* subTopicTextField_;
  QLabel* timestampTextField_;
  QPushButton* acceptButton_;
  QPushButton* rejectButton_;
  GLGroupChatPicView* groupChatPicView_;
  QVCoverImageView* coverImageView_;
  QVBadgeImageView* unreadBadgeView_;
  int subTitleConstraint_ = kSubTitleRoom;
  std::vector<QWidget*> smallAvatarImageViewArray_;
};
