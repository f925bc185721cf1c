// A contact found by the global search: picture, name, organisation and
// e-mail, and a button that starts a meeting with the contact; both lines are
// cut at the tail with an ellipsis when the row is narrower. The owner sets
// the item and the start-meet action, then calls updateContents. Main thread.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "app/uikit/QVAvatarImageView.h"

class QVContact;
class QVGlobalSearchResultItem;

class QVSearchContactCell : public QWidget {
 public:
  explicit QVSearchContactCell(QWidget* parent = nullptr);

  const std::shared_ptr<QVGlobalSearchResultItem>& item() const { return item_; }
  void setItem(std::shared_ptr<QVGlobalSearchResultItem> item) { item_ = std::move(item); }
  // Runs with the start-meet button as sender.
  void setStartMeetActioin(std::function<void(QWidget* sender)> action) { startMeetActioin_ = std::move(action); }
  void updateContents();

  // The second line: "(organisation)-(e-mail)" where the organisation is
  // "division - department" with both, else the department; the e-mail alone
  // without an organisation.
  static std::string secondLine(QVContact& contact);

  QLabel* textField() const { return textField_; }
  QLabel* secordTextField() const { return secordTextField_; }
  QVAvatarImageView* avatorImageView() const { return avatorImageView_; }
  QPushButton* startMeetButton() const { return startMeetButton_; }
  QPushButton* startChatButtton() const { return startChatButtton_; }

 private:
  std::shared_ptr<QVGlobalSearchResultItem> item_;
  std::function<void(QWidget*)> startMeetActioin_;
  QVAvatarImageView* avatorImageView_;
  QLabel* textField_;
  QLabel* secordTextField_;
  QPushButton* startMeetButton_;
  QPushButton* startChatButtton_;
};
