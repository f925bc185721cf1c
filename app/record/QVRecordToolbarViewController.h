// The "Start Record" bar shown on the chosen region: the button, with the
// bar's label over its left end showing the recording mark (a white dot).
// Main thread.
#pragma once

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include "app/uikit/QVButton.h"

class QVRecordToolbarViewController;

class QVRecordToolbarViewControllerDelegate {
 public:
  virtual ~QVRecordToolbarViewControllerDelegate() = default;
  virtual void recordToolbarViewControllerStartNote(QVRecordToolbarViewController& toolbar) = 0;
};

class QVRecordToolbarViewController {
 public:
  // The delegate must outlive the toolbar or be cleared.
  explicit QVRecordToolbarViewController(QVRecordToolbarViewControllerDelegate* delegate);
  ~QVRecordToolbarViewController();
  QVRecordToolbarViewController(const QVRecordToolbarViewController&) = delete;
  QVRecordToolbarViewController& operator=(const QVRecordToolbarViewController&) = delete;

  void setDelegate(QVRecordToolbarViewControllerDelegate* delegate) { delegate_ = delegate; }
  // The bar; its owner becomes its parent. Null once the owner deleted it.
  QWidget* view() const { return view_; }
  QVButton* startNoteButton() const { return startNoteButton_; }
  // Clicks on it are the button's.
  QLabel* startNoteTextField() const { return startNoteTextField_; }
  static QImage recordingMark();
  void startNoteButtonClick();

 private:
  QVRecordToolbarViewControllerDelegate* delegate_;
  QPointer<QWidget> view_;
  QPointer<QVButton> startNoteButton_;
  QPointer<QLabel> startNoteTextField_;
};
