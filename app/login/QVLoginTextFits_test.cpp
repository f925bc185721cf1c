// test-label: gui
// test-scales: 1 2
// Every text of the login window fits the room its layout gives it, in each
// state a user meets: the login form with each carousel page and a long
// banner, the sign-up form with its checklist, a banner and the e-mail error,
// and the verification view with each result; the banner never lies over a
// field of the form under it, no field's typing runs under a button or mark
// beside it, a long password's first dot in view is never cut, and the result
// badge hides the card's texts whole or not at all.
// The test also runs at double scale (its _2x test).
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTest>

#include <gtest/gtest.h>

#include "app/desktop/QtMainLoop.h"
#include "app/login/QVCustomTextView.h"
#include "app/login/QVEmailVerifyView.h"
#include "app/login/QVErrorView.h"
#include "app/login/QVLeftPageView.h"
#include "app/login/QVLoginView.h"
#include "app/login/QVSignUpView.h"
#include "app/login/QVVerifyCenterView.h"
#include "app/login/QuorvelUserStoryViewController.h"
#include "testing/QtTestApplication.h"
#include "testing/QtWaitFor.h"
#include "testing/WidgetTextFits.h"
#include "testing/fakes/FakeUserStoryServices.h"

namespace {

const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new qvtest::QtTestApplication<QApplication>("QVLoginTextFits_test"));

class LoginTextFits : public ::testing::Test {
 protected:
  void SetUp() override {
    MainLoop::Install(std::make_shared<QtMainLoop>());
    controller_ = std::make_unique<QuorvelUserStoryViewController>(services_);
    controller_->show();
    QApplication::setActiveWindow(controller_.get());
    ASSERT_TRUE(qvtest::QtWaitForExposed(controller_.get()));
  }
  void TearDown() override {
    controller_.reset();
    MainLoop::Install(nullptr);
  }

  // The window's texts once its layouts have run: those cut, then the
  // fields whose typing runs under another text.
  // Measured in the look a user reads, once each field's change of look
  // has ended: mid-change the moving text passes under the label.
  std::vector<std::string> cutTexts() {
    QApplication::processEvents();
    // (The field has no meta-object of its own: found among the widgets.)
    for (QWidget* widget : controller_->findChildren<QWidget*>()) {
      const QPointer<QWidget> held = widget;
      auto* field = dynamic_cast<QVCustomTextView*>(widget);
      if (!field) continue;
      // A form left behind goes while the others' changes run.
      EXPECT_TRUE(qvtest::QtWaitFor(
          [held, field] { return !held || field->lookAnimation().state() == QAbstractAnimation::Stopped; }));
    }
    std::vector<std::string> faults = qvtest::CutTexts(*controller_);
    for (std::string& covered : qvtest::CoveredFields(*controller_)) faults.push_back(std::move(covered));
    return faults;
  }
  // Shows the carousel's page once its slide there has ended, as a user
  // reads it: mid-slide a page's texts lie partly outside the card (the slide
  // outlasts a check only on a busy machine).
  void showCarouselPage(int page) {
    controller_->leftPageView()->setCurrentImageWithIndex(page);
    const auto* slide = controller_->leftPageView()->findChild<QPropertyAnimation*>();
    ASSERT_NE(slide, nullptr);
    EXPECT_TRUE(qvtest::QtWaitFor([&] { return slide->state() == QAbstractAnimation::Stopped; }, 5000));
  }
  // Whether the shown banner lies over the field.
  bool bannerCovers(const QWidget& field) const {
    const QVErrorView* banner = controller_->errorView();
    if (!banner->isVisibleTo(controller_.get()) || !field.isVisibleTo(controller_.get())) return false;
    const QRect bannerRect(banner->mapTo(controller_.get(), QPoint()), banner->size());
    const QRect fieldRect(field.mapTo(controller_.get(), QPoint()), field.size());
    return bannerRect.intersects(fieldRect);
  }

  qvfake::FakeUserStoryServices services_;
  std::unique_ptr<QuorvelUserStoryViewController> controller_;
};

TEST_F(LoginTextFits, LoginFormWithEveryCarouselPageAndABanner) {
  for (int page = 0; page < QVLeftPageView::kPageCount; ++page) {
    showCarouselPage(page);
    EXPECT_EQ(cutTexts(), std::vector<std::string>()) << "page " << page;
  }
  // Each message a refused login shows (any other code: the last one).
  for (uint64_t code : {2000, 2010, 2080, 1}) {
    controller_->showErrorMessage(QuorvelUserStoryViewController::loginErrorMessage(code));
    EXPECT_EQ(cutTexts(), std::vector<std::string>()) << "code " << code;
    EXPECT_FALSE(bannerCovers(*controller_->loginView()->emailAddressTextView())) << "code " << code;
  }
}

// A long password in each look of its field: masked and shown (HIDE), with
// nothing, the mark or the spinner at the right.
TEST_F(LoginTextFits, PasswordStaysLeftOfShowAndTheMark) {
  QVCustomTextView* password = controller_->loginView()->passwordTextView();
  password->becomeFirstResponder();
  QTest::keyClicks(password->secureField(), QString(40, 'p'));
  ASSERT_TRUE(password->showButton()->isVisibleTo(controller_.get()));
  EXPECT_EQ(cutTexts(), std::vector<std::string>());
  password->showButtonClicked();
  EXPECT_EQ(cutTexts(), std::vector<std::string>());
  password->showButtonClicked();
  password->showRightFlagViewWithColor(Qt::red, false);
  QTest::keyClicks(password->secureField(), "q");
  EXPECT_EQ(cutTexts(), std::vector<std::string>());
  password->hideRightFlagView();
  password->startAnimating();
  QTest::keyClicks(password->secureField(), "r");
  EXPECT_EQ(cutTexts(), std::vector<std::string>());
}

// The widths of the runs of inked columns across the field as it paints on
// white, left to right, in device pixels.
std::vector<int> InkRuns(QWidget& field) {
  const qreal scale = field.devicePixelRatioF();
  QImage picture((QSizeF(field.size()) * scale).toSize(), QImage::Format_ARGB32);
  picture.setDevicePixelRatio(scale);
  std::vector<int> runs;
  // Painted twice: a paint may leave a new look for the next one.
  for (int paint = 0; paint < 2; ++paint) {
    picture.fill(Qt::white);
    field.render(&picture);
    QApplication::processEvents();
  }
  int run = 0;
  for (int x = 0; x < picture.width(); ++x) {
    bool inked = false;
    for (int y = 0; y < picture.height() && !inked; ++y) inked = qGray(picture.pixel(x, y)) < 160;
    if (inked) {
      ++run;
    } else if (run > 0) {
      runs.push_back(run);
      run = 0;
    }
  }
  if (run > 0) runs.push_back(run);
  return runs;
}

// A password longer than its field scrolls by whole dots: the first dot in
// view is as wide as a dot, at each length that overflows.
TEST_F(LoginTextFits, PasswordDotsStayWholeAtTheLeftEdge) {
  QVCustomTextView* password = controller_->loginView()->passwordTextView();
  QLineEdit* field = password->secureField();
  password->becomeFirstResponder();
  QTest::keyClicks(field, "p");
  // The field slides into its editing look first; measured mid-slide, its
  // width and so its scroll are not yet the ones the dots keep.
  ASSERT_TRUE(qvtest::QtWaitFor(
      [password] { return password->lookAnimation().state() == QAbstractAnimation::Stopped; }));
  const std::vector<int> one = InkRuns(*field);
  ASSERT_FALSE(one.empty());
  const int dot = one.front();
  for (int length = 2; length <= 40; ++length) {
    QTest::keyClicks(field, "p");
    const std::vector<int> runs = InkRuns(*field);
    ASSERT_FALSE(runs.empty()) << length;
    EXPECT_GE(runs.front(), dot - 1) << "the first dot in view is cut, " << length << " characters";
  }
  // At the start, typing there, and back at the end.
  field->setCursorPosition(0);
  EXPECT_GE(InkRuns(*field).front(), dot - 1) << "at the start";
  field->setCursorPosition(3);
  QTest::keyClicks(field, "q");
  EXPECT_GE(InkRuns(*field).front(), dot - 1) << "typed near the start";
  QTest::keyClick(field, Qt::Key_End);
  QTest::keyClicks(field, "r");
  EXPECT_GE(InkRuns(*field).front(), dot - 1) << "typed at the end again";
}

TEST_F(LoginTextFits, SignUpFormWithChecklistBannerAndEmailError) {
  controller_->switchToSignUpButtonClick();
  QVSignUpView* form = controller_->signUpView();
  form->emailAddressTextView()->textField()->setText("new@example.com");
  form->firstNameTextView()->textField()->setText("New");
  form->lastNameTextView()->textField()->setText("User");
  form->passwordTextView()->becomeFirstResponder();
  QTest::keyClicks(form->passwordTextView()->secureField(), "ab");
  ASSERT_TRUE(form->passValidView()->isVisibleTo(form));
  EXPECT_EQ(cutTexts(), std::vector<std::string>());
  // Terms not agreed: the banner shows while the checklist does.
  controller_->signUpButtonClick();
  ASSERT_TRUE(controller_->errorView()->isVisibleTo(controller_.get()));
  EXPECT_EQ(cutTexts(), std::vector<std::string>());
  for (QWidget* field : {static_cast<QWidget*>(form->emailAddressTextView()),
                         static_cast<QWidget*>(form->firstNameTextView())}) {
    EXPECT_FALSE(bannerCovers(*field));
  }
  form->sendCodeToEmailError(QVError::errorWithCode(409));
  EXPECT_EQ(cutTexts(), std::vector<std::string>());
}

TEST_F(LoginTextFits, VerificationViewWithEachResult) {
  controller_->switchToSignUpButtonClick();
  controller_->showEmailVerifyView();
  for (unsigned type : {0u, 1u, 2u}) {
    controller_->emailVerifyView()->verifyEmailCompletedWithType(type);
    EXPECT_EQ(cutTexts(), std::vector<std::string>()) << "result " << type;
    EXPECT_EQ(qvtest::HalfCoveredTexts(*controller_, *controller_->emailVerifyView()->centerView()),
              std::vector<std::string>())
        << "result " << type;
  }
}

}  // namespace
