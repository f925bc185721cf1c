// The OK / Cancel bar under a clip's selection. The bar is a small dark view
// the selection view places; its buttons tell the delegate. Main thread.
#pragma once

#include <QPointer>
#include <QWidget>

class QVButton;
class QVClipToolbarViewController;

class QVClipToolbarViewControllerDelegate {
 public:
  virtual ~QVClipToolbarViewControllerDelegate() = default;
  virtual void clipToolbarViewControllerCancel(QVClipToolbarViewController& toolbar) = 0;
  virtual void clipToolbarViewControllerCliped(QVClipToolbarViewController& toolbar) = 0;
};

class QVClipToolbarViewController {
 public:
  QVClipToolbarViewController();
  // Deletes the view unless a parent owns it by then.
  ~QVClipToolbarViewController();
  QVClipToolbarViewController(const QVClipToolbarViewController&) = delete;
  QVClipToolbarViewController& operator=(const QVClipToolbarViewController&) = delete;

  // May be null; must outlive this object otherwise.
  void setDelegate(QVClipToolbarViewControllerDelegate* delegate) { delegate_ = delegate; }
  QWidget* view() const { return view_; }
  QVButton* clipButton() const { return clipButton_; }
  QVButton* cancelButton() const { return cancelButton_; }

  void clipButtonClick();
  void cancelButtonClick();

 private:
  QPointer<QWidget> view_;
  QVButton* clipButton_ = nullptr;
  QVButton* cancelButton_ = nullptr;
  QVClipToolbarViewControllerDelegate* delegate_ = nullptr;
};
