// The small floating window of one upload: the destination binder's picture,
// a title that follows the upload, a progress bar, Cancel, and the "Try
// again" and "Save To Local" buttons that a failed upload shows. Frameless,
// translucent, kept above the application's other windows (QVWindowLevel);
// the upload queue places and fades it.
// The buttons go to the delegate (the upload task). Main thread; the
// delegate must outlive the window or be reset first.
#pragma once

#include <QImage>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/uikit/QVTailTruncatedLabel.h"

class GLGroupChatPicView;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBinder;
class QVUploadProgressWindowController;

class QVUploadProgressWindowControllerDelegate {
 public:
  virtual ~QVUploadProgressWindowControllerDelegate() = default;
  // Cancel was pressed; the window fades out and closes, then
  // uploadProgressWindowCancle follows.
  virtual void uploadProgressWindowCancelPressed(QVUploadProgressWindowController& /*controller*/) {}
  // After the window faded out and closed.
  virtual void uploadProgressWindowCancle(QVUploadProgressWindowController& controller) = 0;
  virtual void uploadProgressWindowTryAgain(QVUploadProgressWindowController& /*controller*/) {}
  virtual void uploadProgressWindowSaveLocol(QVUploadProgressWindowController& /*controller*/) {}
};

// What the window shows of a binder: its cover, else its members' pictures,
// else (no cover on disk, no member) the default cover.
struct QVUploadBinderPicture {
  struct Member {
    std::string picturePath;  // the double-resolution picture; empty: none
    bool online = false;
    bool myself = false;
  };
  std::string coverPath;
  std::vector<Member> members;

  static QVUploadBinderPicture of(QVBinder& binder);
  // Which members are pictured, in drawing order: from the end of the list,
  // four at most and never the user with three or more members; the first
  // other member with two; the only one with one.
  static std::vector<size_t> picturedMembers(const std::vector<Member>& members);
};

class QVUploadProgressWindowController final : public QWidget {
 public:
  // initWithBoards:withTitle:. The last binder gives the picture.
  QVUploadProgressWindowController(const std::vector<std::shared_ptr<QVBinder>>& boards, const QString& title);
  ~QVUploadProgressWindowController() override;

  void setDelegate(QVUploadProgressWindowControllerDelegate* delegate) { delegate_ = delegate; }
  // Replaces the picture: a binder's (its reads go through the core), or
  // the default cover without a binder.
  void setPicture(const std::optional<QVUploadBinderPicture>& picture);

  const QString& title() const { return title_; }
  void setTitle(const QString& title);
  double progress() const { return progress_; }
  // A fraction, 0 to 1.
  void setProgress(double progress);
  // Indeterminate (busy) or determinate bar.
  void setIndeterminate(bool indeterminate);
  bool isIndeterminate() const;

  // Fades out, closes, then tells the delegate.
  void cancleButtonClick();
  void tryAgainButtonClick();
  void saveLocolButtonClick();

  QLabel* imageView() const { return imageView_; }
  GLGroupChatPicView* groupChatPicView() const { return groupChatPicView_; }
  QProgressBar* progressBar() const { return progressBar_; }
  QLabel* titleTextField() const { return titleTextField_; }
  QPushButton* cancleButton() const { return cancleButton_; }
  QPushButton* tryAgainButton() const { return tryAgainButton_; }
  QPushButton* saveLocolButton() const { return saveLocolButton_; }
  const QImage& coverImage() const { return coverImage_; }

  // The bar's steps: a fraction is shown in thousandths.
  static constexpr int kProgressSteps = 1000;
  // The length of the fades, in milliseconds.
  static constexpr int kFadeMilliseconds = 250;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVUploadProgressWindowControllerDelegate* delegate_ = nullptr;
  QString title_;
  double progress_ = 0;
  QImage coverImage_;
  QLabel* imageView_;
  GLGroupChatPicView* groupChatPicView_;
  QVTailTruncatedLabel* titleTextField_;
  QProgressBar* progressBar_;
  QPushButton* cancleButton_;
  QPushButton* tryAgainButton_;
  QPushButton* saveLocolButton_;
  QLabel* logoImageView_;
};
