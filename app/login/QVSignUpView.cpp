/*
 * Lays out the registration form and restyles it as its fields report edits, leaving sign-up, the
 * switch to login and the Google way in to callbacks the owner sets. A password edit goes through
 * updateChecklist, which shows or hides the checklist and then passes its height to
 * updatePassValidViewHeight. That method reads the checklist's hidden state to decide whether the
 * other ways to log in show, so visibility has to be settled before it is called. An e-mail edit
 * also clears what sendCodeToEmailError put up.
 */
#include "app/login/QVSignUpView.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

#include "app/config/QVAppPaths.h"
#include "app/login/QVLoginLook.h"
#include "app/login/QVLoginText.h"
#include "app/login/QVOtherWayLogInView.h"
#include "app/text/QVStringExtension.h"
#include "app/uikit/QVColorExtension.h"
#include "app/uikit/QVCursorButton.h"
#include "app/uikit/QVFontExtension.h"
#include "app/uikit/QVLineSpinnerView.h"
#include "base/QvTracerClient.h"

namespace {

// Both the label's first text and the wording for a 409 answer.
constexpr char kEmailInUse[] = "X  Email is already in use";

}  // namespace

// Widgets made here without a parent get the form as theirs when the layout takes them in. The
// button lambdas read signUpButton_ and switchTologinButton_ only when clicked, by which time the
// members are set; copying the pointers into the captures here would take them before their
// initialisation.
QVSignUpView::QVSignUpView(const QVPassValidView::RuleFetcher& fetchRule, QWidget* parent)
    : QWidget(parent),
      emailAddressTextView_(
          new QVCustomTextView("common_email_indicator", QVLocalizedText("Email Address"), 0)),
      errorLabel_(new QLabel(kEmailInUse)),
      firstNameTextView_(new QVCustomTextView(QString(), QVLocalizedText("First Name"), 0)),
      lastNameTextView_(new QVCustomTextView(QString(), QVLocalizedText("Last Name"), 0)),
      passwordTextView_(new QVCustomTextView("common_key", QVLocalizedText("Password"), 1)),
      passValidView_(new QVPassValidView(fetchRule)),
      termsCheckbox_(new QCheckBox(" ")),
      termsAndPolicyTextField_(new QLabel(termsAttributedString())),
      signUpButton_(QVCursorButton::customButtonWithTitle(QVLocalizedText("Sign Up"), this,
                                                          [this] { signupButtonClick(signUpButton_); })),
      switchTologinButton_(QVCursorButton::linkStyleButtonWithTitle(
          QVLoginFormat(QVLocalizedText("Already on %@? %@"),
                        {QString::fromStdString(QVAppPaths::appDisplayName()), QVLocalizedText("Log In")}),
          this, [this] { switchToLoginButtonClick(switchTologinButton_); })),
      otherLogInView_(new QVOtherWayLogInView(1)),
      progressIndicator_(new QVLineSpinnerView(this)) {
  for (QVCustomTextView* view :
       {emailAddressTextView_, firstNameTextView_, lastNameTextView_, passwordTextView_}) {
    view->setDelegate(this);
    view->setMinimumHeight(45);
  }
  QVSetTextColor(errorLabel_, QVColorExtension::quorvelRedColor());
  errorLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  errorLabel_->hide();
  passValidView_->hide();
  termsCheckbox_->setFont(QVFontExtension::operationTextLabelFont());
  termsCheckbox_->setFixedHeight(25);
  termsCheckbox_->setCursor(Qt::PointingHandCursor);
  // The box's own title is blank; the words beside it are what it agrees to.
  termsCheckbox_->setAccessibleName(QCoreApplication::translate("QVSignUpView", "I Agree to the Terms & Policies"));
  termsAndPolicyTextField_->setTextFormat(Qt::RichText);
  termsAndPolicyTextField_->setOpenExternalLinks(true);
  termsAndPolicyTextField_->setWordWrap(true);
  termsAndPolicyTextField_->setFixedHeight(40);
  termsAndPolicyTextField_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QVSetLinkColor(termsAndPolicyTextField_);
  signUpButton_->setActive(false);
  signUpButton_->setFixedHeight(40);
  // At least 20 high, but more where the link's font needs it, so that the text is not cut.
  switchTologinButton_->setFixedHeight(std::max(20, switchTologinButton_->sizeHint().height()));
  otherLogInView_->setFixedHeight(80);

  // Pinned from the bottom up; the e-mail field's top floats.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(30, 0, 30, 15);
  layout->setSpacing(0);
  layout->addStretch();
  layout->addWidget(emailAddressTextView_);
  layout->addWidget(errorLabel_);
  layout->addSpacing(15);
  layout->addWidget(firstNameTextView_);
  layout->addSpacing(15);
  layout->addWidget(lastNameTextView_);
  layout->addSpacing(15);
  layout->addWidget(passwordTextView_);
  layout->addSpacing(5);
  layout->addWidget(passValidView_);
  layout->addSpacing(5);
  auto* terms = new QHBoxLayout;
  terms->setSpacing(0);
  terms->addWidget(termsCheckbox_, 0, Qt::AlignTop);
  terms->addWidget(termsAndPolicyTextField_, 1);
  layout->addLayout(terms);
  layout->addSpacing(5);
  layout->addWidget(signUpButton_);
  layout->addSpacing(15);
  layout->addWidget(switchTologinButton_, 0, Qt::AlignHCenter);
  layout->addSpacing(15);
  layout->addWidget(otherLogInView_);
  // The hidden error row starts at height 0, so sendCodeToEmailError opens it by setting both the
  // height and the visibility.
  setErrorLabelHeight(0);
  // The fixed height must match passValidViewHeight_ from the start: updatePassValidViewHeight
  // returns early on an equal height and would never correct a difference.
  passValidView_->setFixedHeight(static_cast<int>(passValidViewHeight_));
  // updatePassValidViewHeight uses the animation without a null test, so it has to exist before a
  // field can report an edit.
  passValidHeightAnimation_ = new QVariantAnimation(this);
  passValidHeightAnimation_->setDuration(QVCustomTextView::kLookMilliseconds);
  connect(passValidHeightAnimation_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& height) { passValidView_->setFixedHeight(height.toInt()); });
  progressIndicator_->hide();
}

// The spinner is in no layout, so it is placed by hand: 30 by 30, centred, 30 below the top. A
// form 400 wide puts it at x = 185.
void QVSignUpView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  progressIndicator_->setGeometry((width() - 30) / 2, 30, 30, 30);
}

QString QVSignUpView::termsAttributedString() {
  return QString(
             "<span style=\"font-size:13pt\">I Agree to the <a href=\"%1\" style=\"color:rgb(45,156,245);"
             "text-decoration:underline\">Terms &amp; Policies</a></span>")
      .arg(kPoliciesUrl);
}

// setFixedHeight sets the minimum and the maximum alike, so the maximum gives back the height last
// set even before the layout has run.
int QVSignUpView::errorLabelHeight() const {
  return errorLabel_->maximumHeight();
}

void QVSignUpView::setErrorLabelHeight(int height) {
  errorLabel_->setFixedHeight(height);
}

// Passes on googleButtonClicked as it is at this moment, so the owner sets it first and calls this
// again after changing it.
void QVSignUpView::updateActions() {
  QV_LOG_INFO("");
  otherLogInView_->googleBtnClicked = googleButtonClicked;
}

// Hides QWidget::setEnabled, which is not virtual: a call through a QWidget pointer skips this one
// and leaves the spinner as it was. Disabling stands for a request under way, hence the spinner
// shows exactly while the controls are off.
void QVSignUpView::setEnabled(bool enabled) {
  QV_LOG_INFO("");
  for (QVCustomTextView* view :
       {emailAddressTextView_, firstNameTextView_, lastNameTextView_, passwordTextView_}) {
    view->textField()->setEnabled(enabled);
  }
  // The casts give the list one element type, and make each call below QWidget's own setEnabled.
  for (QWidget* control : {static_cast<QWidget*>(signUpButton_), static_cast<QWidget*>(termsCheckbox_),
                           static_cast<QWidget*>(termsAndPolicyTextField_), static_cast<QWidget*>(switchTologinButton_),
                           static_cast<QWidget*>(otherLogInView_->googleButton())}) {
    control->setEnabled(enabled);
  }
  progressIndicator_->setVisible(!enabled);
}

// The row, the red colour and the flag stay until the next e-mail edit, where textViewDidChange
// takes them back. An error other than 409 without a description shows just the prefix "send code
// to email error: ".
void QVSignUpView::sendCodeToEmailError(const QVError& error) {
  QV_LOG_INFO("");
  errorLabel_->setText(error.code == 409 ? QString(kEmailInUse)
                                         : QString("send code to email error: %1")
                                               .arg(QString::fromStdString(error.description.value_or(""))));
  errorLabel_->show();
  emailAddressTextView_->showRightFlagViewWithColor(QVColorExtension::quorvelRedColor(), false);
  emailAddressTextView_->setActiveColor(QVColorExtension::quorvelRedColor());
  setErrorLabelHeight(20);
}

void QVSignUpView::signupButtonClick(QObject* sender) {
  QV_LOG_INFO("");
  if (signupButtonClicked) signupButtonClicked(sender);
}

void QVSignUpView::switchToLoginButtonClick(QObject* sender) {
  QV_LOG_INFO("");
  if (switchToLoginButtonClicked) switchToLoginButtonClicked(sender);
}

// Only the password counts here: the e-mail, the names and the terms box do not hold the button
// back, so the owner has to check them when it is clicked.
void QVSignUpView::refreshUIForSignupButton() {
  QV_LOG_INFO("");
  signUpButton_->setActive(passValidView_->isValidPassword(passwordTextView_->text()));
}

// Call this after changing the checklist's visibility. The other ways to log in are updated ahead
// of the equal-height return, since the checklist can appear or vanish without its height
// changing.
void QVSignUpView::updatePassValidViewHeight(double height) {
  QV_LOG_INFO("");
  // The form is pinned from the bottom, so a shown checklist lifts the
  // e-mail field under the error banner; while it shows, the other ways to
  // log in (of no use while a password is typed) give it their room.
  otherLogInView_->setVisible(passValidView_->isHidden());
  if (height == passValidViewHeight_) return;  // a keystroke leaves a running change alone
  passValidViewHeight_ = height;
  // The rows below the checklist slide rather than jump.
  passValidHeightAnimation_->stop();
  // The fixed height reads back as the maximum, so a change interrupted at 40 goes on from 40 and
  // does not jump to where the earlier one began or would have ended.
  passValidHeightAnimation_->setStartValue(passValidView_->maximumHeight());
  passValidHeightAnimation_->setEndValue(static_cast<int>(height));
  passValidHeightAnimation_->start();
}

void QVSignUpView::textViewDidChange(QVCustomTextView* sender) {
  QV_LOG_INFO("");
  if (sender == emailAddressTextView_) {
    // isVisibleTo asks whether the label would show if the form did, so the error is cleared even
    // while the form itself is hidden; isVisible would be false then.
    if (errorLabel_->isVisibleTo(this)) {
      errorLabel_->hide();
      setErrorLabelHeight(0);
    }
    if (QVStringExtension::isValidateEmail(sender->text().toStdString())) {
      sender->setActiveColor(QVColorExtension::quorvelGreenColor());
      sender->showRightFlagViewWithColor(QVColorExtension::quorvelGreenColor(), true);
    } else {
      sender->setActiveColor(QVColorExtension::quorvelBrandingColor());
      sender->hideRightFlagView();
    }
  }
  refreshUIForSignupButton();
}

// The lambda writes to a local through a reference, so updateLayoutWithPassword has to call it
// before returning and must not keep it. If it is not called at all, the password counts as
// passing. Once all rules are met the reported height is dropped for kNoRuleHeight, which closes
// the gap the checklist leaves.
bool QVSignUpView::updateChecklist(QVCustomTextView* sender) {
  bool passes = true;
  passValidView_->updateLayoutWithPassword(sender->text(), [this, &passes](bool allMet, double height) {
    passes = allMet;
    passValidView_->setVisible(!allMet);
    updatePassValidViewHeight(allMet ? QVPasswordChecklist::kNoRuleHeight : height);
  });
  return passes;
}

// Shows the checklist at the first edit, ahead of any verdict on the colours, which
// secureTextViewDidChange sets.
void QVSignUpView::secureTextViewDidBeginEditing(QVCustomTextView* sender) {
  QV_LOG_INFO("");
  updateChecklist(sender);
}

void QVSignUpView::secureTextViewDidChange(QVCustomTextView* sender) {
  QV_LOG_INFO("");
  if (sender == passwordTextView_) {
    // The call updates the checklist as well as giving the verdict, so it has to run on every
    // password edit.
    if (updateChecklist(sender)) {
      sender->setActiveColor(QVColorExtension::quorvelGreenColor());
      sender->stopAnimating();
      sender->showRightFlagViewWithColor(QVColorExtension::quorvelGreenColor(), true);
    } else {
      sender->setActiveColor(QVColorExtension::quorvelBrandingColor());
      sender->hideRightFlagView();
      sender->startAnimating();
    }
  }
  // The owner hears of the edit once the checklist is up to date, but before Sign Up follows it.
  if (passWordDidChange) passWordDidChange(sender);
  refreshUIForSignupButton();
}

// The checklist goes away even if the password still fails; hiding it first lets the height update
// bring the other ways to log in back. Sign Up keeps its last state.
void QVSignUpView::secureTextViewDidEndEditing(QVCustomTextView*) {
  QV_LOG_INFO("");
  passValidView_->hide();
  updatePassValidViewHeight(QVPasswordChecklist::kNoRuleHeight);
}
