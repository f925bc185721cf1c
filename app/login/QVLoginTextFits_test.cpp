// test-label: gui
// Every text of the login window fits the room its layout gives it, in each
// state a user meets: the login form with each carousel page and a long
// banner, the sign-up form with its checklist, a banner and the e-mail error,
// and the verification view with each result; and the banner never lies over
// a field of the form under it.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "FakeUserStoryServices.h"
#include "QVEmailVerifyView.h"
#include "QVErrorView.h"
#include "QVLeftPageView.h"
#include "QVLoginView.h"
#include "QVSignUpView.h"
#include "QtTestApplication.h"
#include "QuorvelUserStoryViewController.h"
#include "WidgetTextFits.h"
#include "shell/QtMainLoop.h"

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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller_.get()));
  }
  void TearDown() override {
    controller_.reset();
    MainLoop::Install(nullptr);
  }

  // The window's texts once its layouts have run.
  std::vector<std::string> cutTexts() {
    QApplication::processEvents();
    return qvtest::CutTexts(*controller_);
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
    controller_->leftPageView()->setCurrentImageWithIndex(page);
    EXPECT_EQ(cutTexts(), std::vector<std::string>()) << "page " << page;
  }
  controller_->showErrorMessage("Either the org is disabled or org's subscription is expired.");
  EXPECT_EQ(cutTexts(), std::vector<std::string>());
  EXPECT_FALSE(bannerCovers(*controller_->loginView()->emailAddressTextView()));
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
  }
}

}  // namespace
