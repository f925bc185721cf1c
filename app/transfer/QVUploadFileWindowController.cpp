/*
 * Takes one picture or movie through two pages, preview and then binders, and hands it to the
 * upload service once for each chosen binder. The action button drives this, and what it does
 * depends on the page shown and on saveToLocal_. Sending copies everything it needs into a closure
 * that runs after the window has slid away, so the fields may change in the meantime. A kept
 * window is refilled through setUploadImage or setUploadvideoFile, which clear the comment and the
 * selection and return to the preview; setSaveToLocal has to come before setUploadvideoFile, which
 * sets the button's label from it.
 */
#include "app/transfer/QVUploadFileWindowController.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>
#include <filesystem>

#include "app/record/QVMediaPreviewPlayer.h"
#include "app/transfer/QVFileManagerReveal.h"
#include "app/transfer/QVTopicSelectionViewController.h"
#include "app/transfer/QVUploadManager.h"
#include "app/transfer/ThumbsUtilities.h"
#include "app/uikit/QVChatInputView.h"
#include "app/uikit/QVCommentInputView.h"
#include "app/uikit/QVPushTransition.h"
#include "app/uikit/QVWindowCancel.h"

// The upload lambdas ask for the shared manager when an upload is sent, not when this table is
// built. Both durations keep their defaults of 250 milliseconds.
QVUploadFileWindowController::Services QVUploadFileWindowController::Services::standard() {
  Services services;
  services.makePicker = [] { return std::make_unique<QVTopicSelectionViewController>(); };
  services.makePlayer = [](QWidget* parent) {
    return std::make_unique<QVMediaPreviewPlayer>(parent, ThumbsUtilities::durationOfMovie);
  };
  services.uploadImage = [](const QImage& image, const std::string& comment, const Binders& binders) {
    QVUploadManager::sharedInstance().uploadImage(image, comment, binders);
  };
  services.uploadMedia = [](const std::string& movie, std::shared_ptr<const void> hold, const std::string& comment,
                            uint64_t duration, const Binders& binders) {
    QVUploadManager::sharedInstance().uploadMedia(movie, std::move(hold), comment, duration, binders);
  };
  services.chooseSavePlace = &QVUploadSendSteps::chooseSavePlaceInDialog;
  services.reveal = &QVFileManagerReveal::reveal;
  return services;
}

// The member order in the header matters here: services_ must be initialised before the picker
// that its makePicker returns, and commentView_ before the input that is constructed with it.
QVUploadFileWindowController::QVUploadFileWindowController(Type type, Services services)
    : QWidget(nullptr, Qt::Window),
      services_(std::move(services)),
      type_(type),
      topicSelectionViewController_(services_.makePicker()),
      containerView_(new QStackedWidget(this)),
      previewView_(new QWidget),
      topicListView_(new QWidget),
      imageView_(new QLabel),
      commentView_(new QVCommentInputView),
      commentInputView_(new QVChatInputView(commentView_)),
      cancleButton_(new QPushButton(tr("Cancel"), this)),
      actionButton_(new QPushButton(this)),
      previousButton_(new QPushButton(tr("Previous"), this)),
      topicNewButton_(new QPushButton(QVUploadSendSteps::newBinderTitle(), this)) {
  setWindowTitle(tr("Save to %1").arg(QVUploadSendSteps::binderWord()));
  resize(560, 460);

  // The preview page: the picture or the movie on black, the comment below.
  auto* preview = new QVBoxLayout(previewView_);
  preview->setContentsMargins(0, 0, 0, 0);
  preview->setSpacing(0);
  previewView_->setStyleSheet(QStringLiteral("background: black;"));
  // Only a clip gets a player. For a screenshot mediaPlayerView_ stays null, which is why the
  // shared methods test it before use.
  if (type_ == kClip) {
    mediaPlayerView_ = services_.makePlayer(previewView_);
    preview->addWidget(mediaPlayerView_->view(), 1);
  } else {
    imageView_->setAlignment(Qt::AlignCenter);
    // A label showing a pixmap otherwise asks for at least the pixmap's size, which would keep the
    // window from shrinking below the picture.
    imageView_->setMinimumSize(1, 1);
    preview->addWidget(imageView_, 1);
  }
  // The comment on black: the input inside the comment view's rounded fill.
  QFont commentFont = commentInputView_->font();
  commentFont.setPixelSize(13);
  commentInputView_->setFont(commentFont);
  commentInputView_->setPlaceHolder(tr("Add comment..."));
  // Without a frame and a document margin the fixed 17 pixels all go to the line of text. The
  // scroll bar stays off because it would narrow the viewport, whose width textDidChange wraps the
  // text to.
  commentInputView_->setFrameShape(QFrame::NoFrame);
  commentInputView_->viewport()->setAutoFillBackground(false);
  commentInputView_->setAttribute(Qt::WA_TranslucentBackground);
  commentInputView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  commentInputView_->setAcceptRichText(false);
  commentInputView_->document()->setDocumentMargin(0);
  commentInputView_->setFixedHeight(kCommentLineHeight);
  commentView_->setBackgroundColor(QColor(Qt::black));
  commentView_->setInputScrollView(commentInputView_);
  auto* comment = new QHBoxLayout(commentView_);
  comment->setContentsMargins(15, 10, 15, 10);
  comment->addWidget(commentInputView_);
  preview->addWidget(commentView_);
  connect(commentInputView_, &QTextEdit::textChanged, this, &QVUploadFileWindowController::textDidChange);

  // The binder page: the picker.
  auto* binders = new QVBoxLayout(topicListView_);
  binders->setContentsMargins(0, 0, 0, 0);
  binders->addWidget(topicSelectionViewController_->view());

  // The page added first becomes the stack's current one, so showsPreview already holds before any
  // switch.
  containerView_->addWidget(previewView_);
  containerView_->addWidget(topicListView_);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(topicNewButton_);
  buttons->addStretch();
  buttons->addWidget(cancleButton_);
  buttons->addWidget(previousButton_);
  buttons->addWidget(actionButton_);
  auto* column = new QVBoxLayout(this);
  column->addWidget(containerView_, 1);
  column->addLayout(buttons);
  actionButton_->setDefault(true);
  connect(cancleButton_, &QPushButton::clicked, this, &QVUploadFileWindowController::cancleButtonClick);
  connect(actionButton_, &QPushButton::clicked, this, &QVUploadFileWindowController::actionButtonClick);
  connect(previousButton_, &QPushButton::clicked, this, &QVUploadFileWindowController::previousButtonClick);
  connect(topicNewButton_, &QPushButton::clicked, this, &QVUploadFileWindowController::topicNewButtonClick);
  QVWindowCancel::install(*this, *cancleButton_);
}

QVUploadFileWindowController::~QVUploadFileWindowController() = default;

std::unique_ptr<QVUploadFileWindowController> QVUploadFileWindowController::initWithImage(const QImage& image,
                                                                                          Services services) {
  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<QVUploadFileWindowController> window(
      new QVUploadFileWindowController(kScreenShot, std::move(services)));
  window->uploadImage_ = image;
  // Only the label gets the scaled picture; uploadImage_ keeps the full size for sending. The
  // picture is fitted into 520 by 340 with its proportions kept: 640 by 400 becomes 520 by 325.
  window->imageView_->setPixmap(
      QPixmap::fromImage(image.scaled(520, 340, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  window->switchToPreviewView(false);
  return window;
}

std::unique_ptr<QVUploadFileWindowController> QVUploadFileWindowController::initWithVideo(
    const std::string& movie, bool saveToLocal, Services services) {
  std::unique_ptr<QVUploadFileWindowController> window(
      new QVUploadFileWindowController(kClip, std::move(services)));
  window->uploadvideoFile_ = movie;
  window->saveToLocal_ = saveToLocal;
  // No null test is needed, since the constructor has just made a player for kClip.
  window->mediaPlayerView_->openFile(QString::fromStdString(movie), QVMoviePlayer::kMovieKind);
  window->switchToPreviewView(false);
  return window;
}

// Wraps the text to the width and measures it, giving one of two heights and nothing between.
// Empty text or a single line stays at 17; "one\ntwo" measures taller than that and gives 32, and
// so do four lines, so longer comments scroll within the box.
int QVUploadFileWindowController::commentHeight(const QString& text, const QFont& font, int width) {
  const QRect measured = QFontMetrics(font).boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, text);
  return measured.height() > kCommentLineHeight ? kCommentTallHeight : kCommentLineHeight;
}

void QVUploadFileWindowController::textDidChange() {
  const int height = commentHeight(commentInputView_->toPlainText(), commentInputView_->font(),
                                   commentInputView_->viewport()->width());
  if (height != commentInputView_->height()) commentInputView_->setFixedHeight(height);
}

bool QVUploadFileWindowController::showsPreview() const {
  return containerView_->currentWidget() == previewView_;
}

// Leaves the preview state complete whichever page was shown before: a duration of 0 when not
// animated, no new binder button, Previous disabled, and a label that follows saveToLocal_ at this
// moment. A later setSaveToLocal does not change the label by itself.
void QVUploadFileWindowController::switchToPreviewView(bool animated) {
  QVPushTransition::push(*containerView_, previewView_, QVPushTransition::kFromLeft,
                         animated ? services_.pushMilliseconds : 0);
  topicNewButton_->hide();
  previousButton_->setEnabled(false);
  actionButton_->setText(saveToLocal_ ? tr("Save To Local") : tr("Continue"));
  commentInputView_->setFocus();
}

void QVUploadFileWindowController::switchToToplicListView() {
  QVPushTransition::push(*containerView_, topicListView_, QVPushTransition::kFromRight,
                         services_.pushMilliseconds);
  topicNewButton_->show();
  previousButton_->setEnabled(true);
  actionButton_->setText(tr("Save"));
  // The movie would otherwise play on behind the binder page. Going back with Previous does not
  // start it again.
  if (mediaPlayerView_) mediaPlayerView_->pause();
}

// The order of the tests makes the steps. A recording to be saved is dealt with first, so it never
// reaches the binder page; any other preview moves on to the binders; only from there is something
// sent, and with no binder chosen the window stays as it is.
void QVUploadFileWindowController::actionButtonClick() {
  if (showsPreview() && saveToLocal_) {
    services_.chooseSavePlace(
        this, QStringLiteral("untitle.mov"), [this, movie = uploadvideoFile_](const QString& path) {
          if (QVUploadSendSteps::saveCopy(movie, path.toStdString()) && services_.reveal)
            services_.reveal(path.toStdString());
        });
    return;
  }
  if (showsPreview()) return switchToToplicListView();
  const Binders binders = topicSelectionViewController_->selectedBinder();
  if (!QVUploadSendSteps::requireBinders(this, binders)) return;
  if (type_ == kScreenShot) return uploadImageToBoards(binders);
  uploadNoteToBoards(binders);
}

void QVUploadFileWindowController::uploadImageToBoards(const Binders& binders) {
  // The picture and comment are captured now, at the click, because the closure runs after the
  // slide and the window may have been given another picture by then.
  slideAwayThen(
      [this, binders, image = uploadImage_, comment = commentInputView_->toPlainText().toStdString()] {
        if (image.isNull()) return;
        // Each call carries a list of one binder, which makes a separate upload for each: B2, B1,
        // B3 gives three calls in that order. Null entries are skipped.
        for (const auto& binder : binders)
          if (binder) services_.uploadImage(image, comment, {binder});
      });
}

void QVUploadFileWindowController::uploadNoteToBoards(const Binders& binders) {
  // The cast drops the fraction, so 42.7 seconds are sent as 42; without a player the duration is
  // 0.
  const auto duration = static_cast<uint64_t>(mediaPlayerView_ ? mediaPlayerView_->duration() : 0);
  slideAwayThen([this, binders, movie = uploadvideoFile_, duration,
                 comment = commentInputView_->toPlainText().toStdString()] {
    if (movie.empty()) return;
    // The movie goes once the last of its uploads has ended.
    const QVUploadTask::MediaHold hold = QVUploadTask::holdMedia(movie);
    for (const auto& binder : binders)
      if (binder) services_.uploadMedia(movie, hold, comment, duration, {binder});
  });
}

void QVUploadFileWindowController::slideAwayThen(std::function<void()> then) {
  QVUploadSendSteps::slideAway(this, services_.slideMilliseconds, std::move(then));
}

void QVUploadFileWindowController::cancleButtonClick() {
  if (type_ == kClip) {
    if (mediaPlayerView_) mediaPlayerView_->pause();
    // The error code overload keeps a movie that is already gone, or cannot be deleted, from
    // throwing out of the click handler.
    std::error_code ignored;
    if (!uploadvideoFile_.empty()) std::filesystem::remove(uploadvideoFile_, ignored);
    // Forgetting the path keeps a second Cancel from deleting whatever may lie there later.
    uploadvideoFile_.clear();
  } else {
    uploadImage_ = QImage();
    imageView_->clear();
  }
  // The window may be kept and shown again, so its comment, selection and page are reset before it
  // closes. close() then reaches closeEvent, which pauses the player once more.
  commentInputView_->clear();
  topicSelectionViewController_->deselectAll();
  switchToPreviewView(false);
  close();
}

void QVUploadFileWindowController::setUploadImage(const QImage& image) {
  uploadImage_ = image;
  commentInputView_->clear();
  imageView_->setPixmap(
      QPixmap::fromImage(image.scaled(520, 340, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  topicSelectionViewController_->deselectAll();
  switchToPreviewView(false);
  showCentred();
}

void QVUploadFileWindowController::setUploadvideoFile(const std::string& movie) {
  uploadvideoFile_ = movie;
  commentInputView_->clear();
  if (mediaPlayerView_) mediaPlayerView_->pause();
  topicSelectionViewController_->deselectAll();
  showCentred();
  // A missing movie is not opened, but the window still appears with its preview page.
  if (mediaPlayerView_ && std::filesystem::exists(movie))
    mediaPlayerView_->openFile(QString::fromStdString(movie), QVMoviePlayer::kMovieKind);
  switchToPreviewView(false);
}

void QVUploadFileWindowController::show() {
  showCentred();
}

void QVUploadFileWindowController::showCentred() {
  // A window sent away above the screen comes back into view.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  // Changing a window flag hides a window that is showing, so this has to come before the show
  // call.
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  // The qualified name is needed: a plain show() would find this class's own, which calls
  // showCentred again without end.
  QWidget::show();
  raise();
  // A comment set before the window was laid out was measured too narrow.
  textDidChange();
  commentInputView_->setFocus();
}

void QVUploadFileWindowController::bringToFront() {
  raise();
  activateWindow();
}

// Closing only stops playback; the movie file is deleted by Cancel, not here.
void QVUploadFileWindowController::closeEvent(QCloseEvent* event) {
  if (mediaPlayerView_) mediaPlayerView_->pause();
  QWidget::closeEvent(event);
}
