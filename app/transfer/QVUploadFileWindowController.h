// The window that sends a screenshot or a screen recording to binders: a
// preview page (the picture, or the movie, with a comment field) and a
// binder page (the picker). Save slides the window out of the top of the
// screen and queues one upload per chosen binder; a recording made to be
// saved offers "Save To Local" instead. The capture managers keep the
// window for later pictures and clips; reusing it brings it back centred.
// Main thread.
#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/clip/QVImageUploadWindow.h"
#include "app/record/QVMoviePlayer.h"
#include "app/record/QVVideoUploadWindow.h"
#include "app/transfer/QVBinderPicker.h"
#include "app/transfer/QVUploadSendSteps.h"

class QLabel;
class QVChatInputView;
class QVCommentInputView;
class QPushButton;
class QStackedWidget;

class QVUploadFileWindowController final : public QWidget,
                                           public QVImageUploadWindow,
                                           public QVVideoUploadWindow {
 public:
  enum Type : int64_t { kScreenShot = 0, kClip = 1 };
  using Binders = std::vector<std::shared_ptr<QVBinder>>;

  struct Services {
    QVBinderPickerFactory makePicker;
    QVMoviePlayerFactory makePlayer;
    std::function<void(const QImage& image, const std::string& comment, const Binders& binders)> uploadImage;
    // hold keeps the movie on disk (QVUploadTask::MediaHold).
    std::function<void(const std::string& movie, std::shared_ptr<const void> hold, const std::string& comment,
                       uint64_t duration, const Binders& binders)>
        uploadMedia;
    QVUploadSendSteps::SavePlaceChooser chooseSavePlace;
    std::function<void(const std::string& path)> reveal;
    int slideMilliseconds = 250;
    int pushMilliseconds = 250;  // the pages' push transition
    // The binder picker, the media player, the shared upload queue, a save
    // dialog and the file manager.
    static Services standard();
  };

  // Comment box heights: one line, and more.
  static constexpr int kCommentLineHeight = 17;
  static constexpr int kCommentTallHeight = 32;

  // initWithImage: and initWithVideo:saveTolocal:.
  static std::unique_ptr<QVUploadFileWindowController> initWithImage(const QImage& image, Services services);
  static std::unique_ptr<QVUploadFileWindowController> initWithVideo(const std::string& movie,
                                                                     bool saveToLocal, Services services);
  ~QVUploadFileWindowController() override;

  // QVImageUploadWindow: show centres, shows and floats the window.
  void setUploadImage(const QImage& image) override;
  void show() override;
  bool isVisible() const override { return QWidget::isVisible(); }
  void bringToFront() override;
  // Reuse for a new clip (and whether it is to be saved rather than sent).
  void setUploadvideoFile(const std::string& movie) override;
  void setSaveToLocal(bool saveToLocal) override { saveToLocal_ = saveToLocal; }

  void switchToPreviewView(bool animated);
  void switchToToplicListView();
  void actionButtonClick();
  void cancleButtonClick();
  void previousButtonClick() { switchToPreviewView(true); }
  void topicNewButtonClick() { topicSelectionViewController_->createNewTopic(); }
  void uploadImageToBoards(const Binders& binders);
  void uploadNoteToBoards(const Binders& binders);

  // The comment box's height for a text in that font and width.
  static int commentHeight(const QString& text, const QFont& font, int width);

  Type type() const { return type_; }
  const QImage& uploadImage() const { return uploadImage_; }
  const std::string& uploadvideoFile() const { return uploadvideoFile_; }
  bool saveToLocal() const { return saveToLocal_; }
  bool showsPreview() const;
  QVBinderPicker& topicSelectionViewController() const { return *topicSelectionViewController_; }
  QVCommentInputView* commentView() const { return commentView_; }
  QVChatInputView* commentInputView() const { return commentInputView_; }
  QLabel* imageView() const { return imageView_; }
  QPushButton* actionButton() const { return actionButton_; }
  QPushButton* previousButton() const { return previousButton_; }
  QPushButton* cancleButton() const { return cancleButton_; }
  QPushButton* topicNewButton() const { return topicNewButton_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QVUploadFileWindowController(Type type, Services services);
  void textDidChange();
  void showCentred();
  void slideAwayThen(std::function<void()> then);

  Services services_;
  Type type_;
  QImage uploadImage_;
  std::string uploadvideoFile_;
  bool saveToLocal_ = false;
  std::unique_ptr<QVBinderPicker> topicSelectionViewController_;
  std::unique_ptr<QVMoviePlayer> mediaPlayerView_;
  QStackedWidget* containerView_;
  QWidget* previewView_;
  QWidget* topicListView_;
  QLabel* imageView_;
  QVCommentInputView* commentView_;
  QVChatInputView* commentInputView_;
  QPushButton* cancleButton_;
  QPushButton* actionButton_;
  QPushButton* previousButton_;
  QPushButton* topicNewButton_;
};
