// A "More..." row: a spinner while more results are fetched, else the
// "More..." button with the owner's action. Not made by the search page;
// available to layouts. Main thread.
#pragma once

#include <QPushButton>
#include <QWidget>

#include <functional>
#include <memory>

#include "app/popup/QVGlobalSearchResultMoreItem.h"
#include "app/uikit/QVLineSpinnerView.h"

class QVSearchMoreCell : public QWidget {
 public:
  explicit QVSearchMoreCell(QWidget* parent = nullptr);

  const std::shared_ptr<QVGlobalSearchResultMoreItem>& item() const { return item_; }
  void setItem(std::shared_ptr<QVGlobalSearchResultMoreItem> item) { item_ = std::move(item); }
  // Runs with the more button as sender.
  void setMoreButtonActioin(std::function<void(QWidget* sender)> action) { moreButtonActioin_ = std::move(action); }
  void updateContents();

  QPushButton* moreButton() const { return moreButton_; }
  QVLineSpinnerView* progressIndicator() const { return progressIndicator_; }

 private:
  std::shared_ptr<QVGlobalSearchResultMoreItem> item_;
  std::function<void(QWidget*)> moreButtonActioin_;
  QPushButton* moreButton_;
  QVLineSpinnerView* progressIndicator_;
};
