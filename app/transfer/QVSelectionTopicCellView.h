// A row of the binder picker: the binder's cover (the members' pictures for
// a conversation), its shown name and a check mark ("member_check_on" when
// the binder is chosen, else "member_check_off"). Pictures that arrive once
// the row shows another binder (or is gone) are dropped. Main thread.
#pragma once

#include <QImage>
#include <QLabel>
#include <QWidget>

#include <memory>

#include "app/uikit/QVTailTruncatedLabel.h"

class GLGroupChatPicView;
class QVBinder;
class QVCoverImageView;

class QVSelectionTopicCellView : public QWidget {
 public:
  static constexpr int kRowHeight = 50;

  explicit QVSelectionTopicCellView(QWidget* parent = nullptr);

  const std::shared_ptr<QVBinder>& binder() const { return binder_; }
  void setBinder(std::shared_ptr<QVBinder> binder) { binder_ = std::move(binder); }
  void updateContents();
  // Shows the check mark of that state.
  void setChecked(bool checked);

  // The check mark's pictures, each carrying its name as the text "name".
  static QImage checkImage(bool checked);

  QLabel* textField() const { return textField_; }
  QLabel* selectedImageView() const { return selectedImageView_; }
  // The name of the check mark shown.
  const QString& checkImageName() const { return checkImageName_; }
  QVCoverImageView* coverImageView() const { return coverImageView_; }
  GLGroupChatPicView* groupChatPicView() const { return groupChatPicView_; }

 private:
  std::shared_ptr<QVBinder> binder_;
  QVTailTruncatedLabel* textField_;
  QVCoverImageView* coverImageView_;
  GLGroupChatPicView* groupChatPicView_;
  QLabel* selectedImageView_;
  QString checkImageName_;
};
