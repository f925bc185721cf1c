// A binder found by the global search: its picture (the members of a
// conversation, else its cover), its title (cut at the tail with an ellipsis
// when the row is narrower) and, by the item's expand state, the expand
// button or a spinner while its content search runs. Pictures that arrive
// after the cell was given another item are dropped. Main thread.
#pragma once

#include <QLabel>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "app/uikit/GLGroupChatPicView.h"
#include "app/uikit/QVCoverImageView.h"
#include "app/uikit/QVCursorButton.h"
#include "app/uikit/QVLineSpinnerView.h"

class QVGlobalSearchResultItem;

class QVSearchBinderCell : public QWidget {
 public:
  explicit QVSearchBinderCell(QWidget* parent = nullptr);

  const std::shared_ptr<QVGlobalSearchResultItem>& item() const { return item_; }
  void setItem(std::shared_ptr<QVGlobalSearchResultItem> item) { item_ = std::move(item); }
  void setHandleMoreButtonClicked(std::function<void()> handler) { handleMoreButtonClicked_ = std::move(handler); }
  void updateContents();
  // Runs the more-button handler when one is set.
  void moreButtonClicked();

  // The id of the binder the cell shows now; empty without one.
  std::string binderId() const;
  QLabel* textField() const { return textField_; }
  QVCoverImageView* coverImageView() const { return coverImageView_; }
  GLGroupChatPicView* groupChatPicView() const { return groupChatPicView_; }
  QVCursorButton* moreButton() const { return moreButton_; }
  QVLineSpinnerView* progressIndicator() const { return progressIndicator_; }
  // The image name the more button shows.
  const QString& moreImage() const { return moreImage_; }

 private:
  void showState(int64_t state);

  std::shared_ptr<QVGlobalSearchResultItem> item_;
  std::function<void()> handleMoreButtonClicked_;
  QVCoverImageView* coverImageView_;
  GLGroupChatPicView* groupChatPicView_;
  QLabel* textField_;
  QVCursorButton* moreButton_;
  QVLineSpinnerView* progressIndicator_;
  QString moreImage_;
};
