/*
 * Builds the card once in the constructor, then reacts to a completed code, the owner's result and
 * the two buttons. A full entry goes through codeCompleted to the owner's block while the spinner
 * runs; the owner has to answer through verifyEmailCompletedWithType, which stops the spinner and
 * shows the badge. The Resend button serves two states at once: the lock, remembered in
 * canResendBtnActive_, and a result on show. Once a passing result is over, the flag decides
 * whether the button comes back.
 */
#include "app/login/QVEmailVerifyView.h"

#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/login/QVLoginImages.h"
#include "app/login/QVLoginLook.h"
#include "app/login/QVLoginText.h"
#include "app/login/QVVerifyCenterView.h"
#include "app/login/QVVerifyTextView.h"
#include "app/uikit/QVButtonTextColor.h"
#include "app/uikit/QVColorExtension.h"
#include "app/uikit/QVCursorButton.h"
#include "app/uikit/QVFontExtension.h"
#include "app/uikit/QVLineSpinnerView.h"
#include "app/uikit/QVWindowDrag.h"
#include "platform/MainLoop.h"

namespace {

QLabel* TextLabel(const char* key, double size, const QColor& color) {
  auto* label = new QLabel(QVLocalizedText(key));
  label->setFont(QVFontExtension::quorvelRegularFontWithSize(size));
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->setFixedWidth(300);
  // A wrapped label needs more height at a fixed width than a single line does, so the height for
  // 300 is asked once the font is set; 20 is the floor for short texts.
  label->setMinimumHeight(std::max(20, label->heightForWidth(300)));
  QVSetTextColor(label, color);
  return label;
}

}  // namespace

QVUserStoryLogoImageView::QVUserStoryLogoImageView(QWidget* parent) : QLabel(parent) {
  QVWindowDrag::install(this);
}

// The initialisers run in the order in which the header declares the members, and some need an
// earlier one: the spinner is a child of verifyTextView_, and resendButton_ a child of
// resendCodeButton_. Moving those declarations would pass an uninitialised pointer as a parent.
QVEmailVerifyView::QVEmailVerifyView(QWidget* parent)
    : QWidget(parent),
      backImageView_(new QVUserStoryLogoImageView(this)),
      contentView_(new QWidget(this)),
      verifyTextView_(new QVVerifyTextView(QRect(0, 0, 300, 40), 4, QVColorExtension::quorvelBrandingColor(),
                                           [this](const QString& code) { codeCompleted(code); })),
      progressIndicator_(new QVLineSpinnerView(verifyTextView_)),
      resendCodeButton_(new QWidget),
      resendButton_(new QVCursorButton(resendCodeButton_)),
      backButton_(new QVCursorButton),
      centerView_(new QVVerifyCenterView(this)) {
  backImageView_->setPixmap(QPixmap::fromImage(QVLoginImages::imageNamed("Outline")));
  backImageView_->setScaledContents(true);
  contentView_->setAutoFillBackground(true);
  contentView_->setStyleSheet("QWidget#card { background: white; border-radius: 5px; }");
  // The style's selector matches this object name, which keeps the white rounded look on the card
  // itself and off the labels and buttons inside it.
  contentView_->setObjectName("card");
  contentView_->setAttribute(Qt::WA_StyledBackground, true);
  // 360 high, or what its texts need in the desktop's fonts.
  contentView_->setFixedWidth(400);
  contentView_->setMinimumHeight(360);

  auto* picture = new QLabel;
  picture->setPixmap(QPixmap::fromImage(QVLoginImages::imageNamed("Illustration")));
  picture->setFixedSize(88, 80);
  resendCodeButton_->setFixedSize(200, 40);
  resendButton_->setText(QVLocalizedText("Resend Code"));
  // The button is flat and fills the 200 by 40 wrapper; the visible frame belongs to the wrapper,
  // whose style setResnedButtonEnable rewrites.
  resendButton_->setFlat(true);
  resendButton_->setFont(QVFontExtension::operationTextLabelFont());
  resendButton_->setGeometry(0, 0, 200, 40);
  QVButtonTextColor::setTextColor(*resendButton_, QVColorExtension::quorvelBrandingColor());
  connect(resendButton_, &QPushButton::clicked, this, [this] { resendCodeButtonClick(resendButton_); });
  auto* rule = new QWidget;
  rule->setFixedSize(400, 1);
  rule->setStyleSheet("background: lightgray;");
  backButton_->setText(QVLocalizedText("Back"));
  backButton_->setFont(QVFontExtension::operationTextLabelFont());
  backButton_->setCursor(Qt::PointingHandCursor);
  backButton_->setFixedHeight(30);
  QVSetLinkColor(backButton_);
  connect(backButton_, &QPushButton::clicked, this, [this] { backButtonClick(backButton_); });

  auto* card = new QVBoxLayout(contentView_);
  card->setContentsMargins(0, 20, 0, 10);
  card->setSpacing(10);
  card->addWidget(picture, 0, Qt::AlignHCenter);
  card->addWidget(TextLabel("Enter the verification code", 20, Qt::black), 0, Qt::AlignHCenter);
  card->addWidget(
      TextLabel("We've sent a confirmation email. Please enter the code provided to verify your email "
                "address.",
                15, QVColorExtension::quorvelGray60Color()),
      0, Qt::AlignHCenter);
  // The layout gives widgets made without a parent to contentView_, which from then on owns and
  // deletes them.
  card->addWidget(verifyTextView_, 0, Qt::AlignHCenter);
  card->addWidget(resendCodeButton_, 0, Qt::AlignHCenter);
  card->addWidget(rule, 0, Qt::AlignHCenter);
  auto* back = new QHBoxLayout;
  back->setContentsMargins(20, 0, 0, 0);
  back->addWidget(backButton_);
  back->addStretch();
  card->addLayout(back);
  // Takes the height left over when the card's minimum is more than the rows need, so they stay
  // together at the top.
  card->addStretch();

  // Centred in the 300 by 40 code entry: (300 - 30) / 2 = 135 across and (40 - 30) / 2 = 5 down.
  progressIndicator_->setGeometry((300 - 30) / 2, 5, 30, 30);
  progressIndicator_->hide();
  centerView_->hide();
  centerView_->raise();
  setResnedButtonEnable(true);
}

// Picture and card are centred by hand, as the view itself has no layout. In a view of 830 by 570
// the middle is (414, 284), so a card 360 high lands at x = 414 - 200 = 214 and y = 284 - 180 =
// 104. The card's height has to be settled by adjustSize before it is moved.
void QVEmailVerifyView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const QPoint middle = rect().center();
  backImageView_->setGeometry(middle.x() - 415, middle.y() - 285, 830, 570);
  contentView_->adjustSize();
  contentView_->move(middle.x() - 200, middle.y() - contentView_->height() / 2);
  // The badge hides the texts above the code entry whole, also when the
  // desktop's fonts give them more lines and the entry moves down. The card
  // is laid out now: while hidden it would only be at its first showing.
  contentView_->layout()->setGeometry(contentView_->rect());
  // The entry's y counts from the card's top, where the badge also starts, so that y serves
  // directly as the badge's height.
  centerView_->setGeometry(contentView_->x(), contentView_->y(), 400, std::max(260, verifyTextView_->y()));
}

// A queued task is not cancelled by a later one; each runs at its own time. The QPointer turns
// null when the view is destroyed, and the task, which uses the view, is then skipped.
void QVEmailVerifyView::afterDelay(int milliseconds, std::function<void()> task) {
  QPointer<QVEmailVerifyView> self(this);
  MainLoop::Current()->PostDelayed(std::chrono::milliseconds(milliseconds), [self, task = std::move(task)] {
    if (self) task();
  });
}

// Changes only the look and the enabled state. canResendBtnActive_ stays as it is, so a result can
// switch the button off for a while without ending or faking a lock.
void QVEmailVerifyView::setResnedButtonEnable(bool enable) {
  const QColor frame =
      enable ? QVColorExtension::quorvelBrandingColor() : QVColorExtension::quorvelGray60Color();
  resendCodeButton_->setStyleSheet(QString("background: white; border: 1px solid %1; border-radius: 3px;")
                                       .arg(frame.name(QColor::HexArgb)));
  for (QVCursorButton* button : resendCodeButton_->findChildren<QVCursorButton*>())
    button->setEnabled(enable);
}

// Each lock ends at its own time, also after a newer one began.
void QVEmailVerifyView::resetResnedButton() {
  // The flag records the lock apart from the button, because a result on show disables the button
  // too and must later know whether to give it back.
  canResendBtnActive_ = false;
  setResnedButtonEnable(false);
  afterDelay(kResendLockMilliseconds, [this] {
    canResendBtnActive_ = true;
    setResnedButtonEnable(true);
  });
}

void QVEmailVerifyView::resendCodeButtonClick(QObject* sender) {
  // The lock comes before the owner's block, so a second click cannot get in while the block runs.
  // The lines after the block still use the view, which therefore has to outlive the call.
  resetResnedButton();
  if (resendButtonClicked) resendButtonClicked(sender);
  verifyTextView_->reset();
  centerView_->hide();
}

void QVEmailVerifyView::backButtonClick(QObject* sender) {
  if (backButtonClicked) backButtonClicked(sender);
  // Clearing the entry and the badge here leaves nothing of this attempt for the next time the
  // view is shown; an expired badge has no timer of its own to remove it.
  verifyTextView_->reset();
  centerView_->hide();
}

void QVEmailVerifyView::codeCompleted(const QString& code) {
  // Stored before the owner's block runs, so verifyCode() already returns the new code inside it.
  verifyCode_ = code;
  startAnimation();
  centerView_->hide();
  if (verifyEmailWithCode) verifyEmailWithCode(code);
}

void QVEmailVerifyView::verifyEmailCompletedWithType(unsigned type) {
  stopAnimation();
  centerView_->showWithType(type);
  centerView_->show();
  centerView_->raise();
  backButton_->setEnabled(false);
  // Both buttons go off for every type first; the expired case then turns them on again and leaves
  // its badge up until a new code, Resend or Back hides it.
  setResnedButtonEnable(false);
  if (type == QVVerifyCenterView::kExpired) {
    // A new code is the way on: no waiting for the lock.
    setResnedButtonEnable(true);
    backButton_->setEnabled(true);
    return;
  }
  // Example with a lock begun at 0 s: a wrong code reported at 10 s clears at 11.5 s, but the flag
  // is still false, so Resend waits for the lock's end at 30 s. Reported at 40 s, the result
  // clears at 41.5 s and Resend returns with it.
  afterDelay(kResultMilliseconds, [this] {
    centerView_->hide();
    backButton_->setEnabled(true);
    verifyTextView_->reset();
    if (canResendBtnActive_) setResnedButtonEnable(true);
  });
}

void QVEmailVerifyView::startAnimation() {
  progressIndicator_->show();
  // Lifts the spinner above the other children of the code entry, which would otherwise be able to
  // cover it.
  progressIndicator_->raise();
}

void QVEmailVerifyView::stopAnimation() {
  progressIndicator_->hide();
}
