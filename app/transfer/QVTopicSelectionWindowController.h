// The binder picker in a window of its own, with Save, Cancel and "Create a
// new <binder>" buttons, each reported to the delegate (Save with the chosen
// binders). Main thread.
#pragma once

#include <QWidget>

#include <memory>

#include "app/transfer/QVTopicSelectionViewController.h"

class QPushButton;
class QVTopicSelectionWindowController;

// Every method is optional.
class QVTopicSelectionWindowControllerDelegate {
 public:
  virtual ~QVTopicSelectionWindowControllerDelegate() = default;
  virtual void topicSelectionViewControllerDidSelectedBoards(QVTopicSelectionWindowController&,
                                                            const QVTopicSelection::Binders&) {}
  virtual void topicSelectionWindowControllerCancle(QVTopicSelectionWindowController&) {}
  virtual void topicSelectionWindowControllerCreateNewBoard(QVTopicSelectionWindowController&) {}
};

class QVTopicSelectionWindowController : public QWidget {
 public:
  // The picker's source defaults to the model layer's.
  explicit QVTopicSelectionWindowController(std::unique_ptr<QVTopicSelectionSource> source = nullptr);

  // Not owned; must outlive the window or be cleared.
  void setDelegate(QVTopicSelectionWindowControllerDelegate* delegate) { delegate_ = delegate; }
  void saveButtonClick();
  void cancleButtonClick();
  void topicNewButtonClick();

  QVTopicSelectionViewController* topicSelectionViewController() const { return topicSelectionViewController_; }
  QPushButton* saveButton() const { return saveButton_; }
  QPushButton* cancleButton() const { return cancleButton_; }
  QPushButton* topicNewButton() const { return topicNewButton_; }

 private:
  QVTopicSelectionWindowControllerDelegate* delegate_ = nullptr;
  QVTopicSelectionViewController* topicSelectionViewController_;
  QPushButton* saveButton_;
  QPushButton* cancleButton_;
  QPushButton* topicNewButton_;
};
