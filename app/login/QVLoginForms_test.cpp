// test-label: gui
// The login window's forms under Qt Test: Log In active exactly while both
// fields hold text and Return in the password field, a busy form refusing the
// password's Return too, Tab moving on from it; the icon field's SHOW/HIDE
// and marks; the underlined secure field's lines and reports; the sign-up
// form's e-mail mark, checklist and Sign Up following the verdict, and the
// 409 row collapsing on an e-mail edit; the code entry's typing, paste,
// Backspace, Return and Tab; the verification step's timers on a test clock;
// the carousel's pages, arrows and dots.
#include <QApplication>
#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QTextDocumentFragment>

#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#include "app/login/QVCustomTextView.h"
#include "app/login/QVEmailVerifyView.h"
#include "app/login/QVLeftPageView.h"
#include "app/login/QVLoginView.h"
#include "app/login/QVOtherWayLogInView.h"
#include "app/login/QVSecureTextField.h"
#include "app/login/QVSignUpView.h"
#include "app/login/QVVerifyCenterView.h"
#include "app/login/QVVerifyTextView.h"
#include "app/uikit/QVColorExtension.h"
#include "app/uikit/QVCursorButton.h"
#include "app/uikit/QVLineSpinnerView.h"
#include "testing/QtTestApplication.h"
#include "testing/QtWaitFor.h"
#include "testing/WidgetLooks.h"
#include "testing/fakes/TestClock.h"

namespace {

const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new qvtest::QtTestApplication<QApplication>("QVLoginForms_test"));

// A shown top-level window holding the widget, so that focus and keys work.
template <class Widget>
struct Shown {
  explicit Shown(Widget* made) : widget(made) {
    widget->resize(350, 570);
    widget->show();
    QApplication::setActiveWindow(widget);
  }
  ~Shown() { delete widget; }
  Widget* operator->() const { return widget; }
  Widget* widget;
};

void Type(QVCustomTextView* view, const QString& text) {
  view->becomeFirstResponder();
  QWidget* field = view->type() == 0 ? static_cast<QWidget*>(view->textField()) : view->secureField();
  QTest::keyClicks(field, text);
}

void Erase(QVCustomTextView* view) {
  QLineEdit* field = view->type() == 0 ? static_cast<QLineEdit*>(view->textField()) : view->secureField();
  field->setFocus();
  while (!field->text().isEmpty()) QTest::keyClick(field, Qt::Key_Backspace);
}

TEST(QVLoginFormsLogin, LogInFollowsBothFieldsAndReturnLogsIn) {
  Shown<QVLoginView> form(new QVLoginView);
  std::vector<QObject*> senders;
  form->loginButtonClicked = [&senders](QObject* sender) { senders.push_back(sender); };
  QLineEdit* secure = form->passwordTextView()->secureField();

  EXPECT_FALSE(form->loginButton()->isEnabled());
  Type(form->passwordTextView(), "pw");
  QTest::keyClick(secure, Qt::Key_Return);  // no e-mail: nothing
  EXPECT_TRUE(senders.empty());
  EXPECT_FALSE(form->loginButton()->isEnabled());
  Type(form->emailAddressTextView(), " ");  // a space counts as text
  EXPECT_TRUE(form->loginButton()->isEnabled());
  QTest::keyClick(form->emailAddressTextView()->textField(), Qt::Key_Return);  // Return in the e-mail: nothing
  EXPECT_TRUE(senders.empty());
  QTest::keyClick(secure, Qt::Key_Return);
  EXPECT_EQ(senders, (std::vector<QObject*>{nullptr}));
  form->loginButton()->click();
  EXPECT_EQ(senders.back(), form->loginButton());
  Erase(form->emailAddressTextView());
  EXPECT_FALSE(form->loginButton()->isEnabled());
}

TEST(QVLoginFormsLogin, BusyFormTakesNoSecondReturn) {
  Shown<QVLoginView> form(new QVLoginView);
  int logins = 0;
  form->loginButtonClicked = [&logins](QObject*) { ++logins; };
  Type(form->emailAddressTextView(), "ada@example.com");
  Type(form->passwordTextView(), "pw");
  form->setEnabled(false);
  EXPECT_FALSE(form->passwordTextView()->secureField()->isEnabled());
  EXPECT_FALSE(form->emailAddressTextView()->textField()->isEnabled());
  EXPECT_TRUE(form->progressIndicator()->isVisibleTo(form.widget));
  QTest::keyClick(form->passwordTextView()->secureField(), Qt::Key_Return);
  EXPECT_EQ(logins, 0);
  form->setEnabled(true);
  EXPECT_TRUE(form->loginButton()->isEnabled());  // both texts are still there
  EXPECT_FALSE(form->progressIndicator()->isVisibleTo(form.widget));
}

// The words a link shows: a button's title, a label's text without its markup.
QString LinkText(const QWidget& link) {
  if (const auto* button = qobject_cast<const QAbstractButton*>(&link)) return button->text();
  const auto* label = qobject_cast<const QLabel*>(&link);
  return label ? QTextDocumentFragment::fromHtml(label->text()).toPlainText() : QString();
}

// The forms' links (the other ways to log in, the terms on the sign-up form,
// Back on the code screen) read on the white form as links do (3:1 at least,
// where light grey reads as a disabled control), and look disabled only while
// their form is busy.
TEST(QVLoginForms, LinksReadAsEnabledLinks) {
  struct Case {
    const char* name;
    std::function<QWidget*()> make;
    // The link of the form, and the form made busy.
    std::function<QWidget*(QWidget*)> link;
    std::function<void(QWidget*)> busy;
  };
  const auto login = [] { return new QVLoginView; };
  const auto signUp = [] { return new QVSignUpView([](QVPassValidView::RuleCompletion) {}); };
  const auto busyLogin = [](QWidget* form) { static_cast<QVLoginView*>(form)->setEnabled(false); };
  const auto busySignUp = [](QWidget* form) { static_cast<QVSignUpView*>(form)->setEnabled(false); };
  const Case cases[] = {
      {"Single Sign On", login,
       [](QWidget* form) { return static_cast<QVLoginView*>(form)->otherLogInView()->ssoButton(); }, busyLogin},
      {"Google", login,
       [](QWidget* form) { return static_cast<QVLoginView*>(form)->otherLogInView()->googleButton(); }, busyLogin},
      {"I Agree to the Terms & Policies", signUp,
       [](QWidget* form) { return static_cast<QVSignUpView*>(form)->termsAndPolicyTextField(); }, busySignUp},
      {"Back", [] { return new QVEmailVerifyView; },
       [](QWidget* form) { return static_cast<QVEmailVerifyView*>(form)->backButton(); },
       [](QWidget* form) {
         static_cast<QVEmailVerifyView*>(form)->verifyEmailCompletedWithType(QVVerifyCenterView::kInvalid);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shown<QWidget> form(c.make());
    form.widget->resize(500, 620);  // the code screen's card is 400 wide
    QWidget* link = c.link(form.widget);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(LinkText(*link), c.name);
    const QRect part = qvtest::PartOf(*form.widget, *link);
    const QImage idle = qvtest::Drawn(*form.widget, 1);
    c.busy(form.widget);
    const QImage busy = qvtest::Drawn(*form.widget, 1);
    EXPECT_GE(qvtest::TextContrast(idle, part), 3.0);
    EXPECT_LT(qvtest::TextContrast(busy, part), qvtest::TextContrast(idle, part));
  }
}

// Once the field's change of look has run its course.
bool Settled(const QVCustomTextView& field) {
  return qvtest::QtWaitFor([&] { return field.lookAnimation().state() == QAbstractAnimation::Stopped; });
}

TEST(QVLoginFormsField, ShowHideAndMarks) {
  Shown<QVCustomTextView> field(new QVCustomTextView("common_key", "Password", 1));
  EXPECT_FALSE(field->showButton()->isVisibleTo(field.widget));
  Type(field.widget, "secret");
  EXPECT_TRUE(field->showButton()->isVisibleTo(field.widget));
  EXPECT_EQ(field->showButtonRight(), 4);
  EXPECT_EQ(field->textFieldLeft(), 2);  // editing: over the icon's place
  field->showButton()->click();
  EXPECT_EQ(field->showButton()->text(), "HIDE");
  EXPECT_TRUE(field->textField()->isVisibleTo(field.widget));
  EXPECT_TRUE(field->textField()->isReadOnly());
  EXPECT_EQ(field->textField()->text(), "secret");
  EXPECT_FALSE(field->secureField()->isVisibleTo(field.widget));
  field->showButton()->click();
  EXPECT_EQ(field->showButton()->text(), "SHOW");
  EXPECT_FALSE(field->textField()->isVisibleTo(field.widget));
  EXPECT_EQ(field->text(), "secret");

  field->startAnimating();
  field->updateContentWithEditing(true);
  EXPECT_EQ(field->showButtonRight(), 38);  // left of the spinner
  field->showRightFlagViewWithColor(Qt::red, false);
  EXPECT_EQ(field->flagTextField()->text(), "X");
  EXPECT_EQ(field->frameColor(), QColor(Qt::red));
  field->updateContentWithEditing(false);
  EXPECT_EQ(field->frameColor(), QColor(Qt::lightGray));
  field->setText("");
  EXPECT_EQ(field->text(), "secret");  // an empty text changes nothing
}

TEST(QVLoginFormsField, IdleLookWithoutText) {
  Shown<QVCustomTextView> plain(new QVCustomTextView("", "First Name", 0));
  EXPECT_FALSE(plain->hasImage());
  EXPECT_EQ(plain->textFieldLeft(), 2);
  QVCustomTextView email("common_email_indicator", "Email Address", 0);
  EXPECT_EQ(email.textFieldLeft(), 27);
  email.updateContentWithEditing(true);
  ASSERT_TRUE(Settled(email));
  EXPECT_TRUE(email.titleLabel()->isVisibleTo(&email));
  EXPECT_FALSE(email.imageview()->isVisibleTo(&email));
  EXPECT_TRUE(email.textField()->placeholderText().isEmpty());
  email.updateContentWithEditing(false);  // still empty: back to idle
  ASSERT_TRUE(Settled(email));
  EXPECT_EQ(email.textFieldLeft(), 27);
  EXPECT_FALSE(email.titleLabel()->isVisibleTo(&email));
  EXPECT_EQ(email.textField()->placeholderText(), "Email Address");
  email.textField()->setText("a");
  email.updateContentWithEditing(true);
  email.updateContentWithEditing(false);  // with text the label stays
  ASSERT_TRUE(Settled(email));
  EXPECT_TRUE(email.titleLabel()->isVisibleTo(&email));
  EXPECT_EQ(email.textFieldLeft(), 2);
}

// Between the idle and the editing look the text slides, the label fades in
// and the icon out, and back: each starts where it stood and ends where the
// look puts it.
TEST(QVLoginFormsField, TheLooksChangeInOneAnimation) {
  Shown<QVCustomTextView> email(new QVCustomTextView("common_email_indicator", "Email Address", 0));
  const auto opacity = [](QWidget* widget) {
    return static_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect())->opacity();
  };
  const struct {
    bool editing;
    int fromX, toX;
    double title, image;  // at the end; they start at the other
  } steps[] = {{true, 27, 2, 1, 0}, {false, 2, 27, 0, 1}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.editing ? "editing" : "idle");
    email->updateContentWithEditing(step.editing);
    EXPECT_EQ(email->lookAnimation().state(), QAbstractAnimation::Running);
    EXPECT_EQ(email->lookAnimation().duration(), QVCustomTextView::kLookMilliseconds);
    EXPECT_EQ(email->textField()->x(), step.fromX);
    EXPECT_DOUBLE_EQ(opacity(email->titleLabel()), step.image);
    EXPECT_DOUBLE_EQ(opacity(email->imageview()), step.title);
    ASSERT_TRUE(Settled(*email.widget));
    EXPECT_EQ(email->textField()->x(), step.toX);
    EXPECT_DOUBLE_EQ(opacity(email->titleLabel()), step.title);
    EXPECT_DOUBLE_EQ(opacity(email->imageview()), step.image);
    EXPECT_EQ(email->titleLabel()->isVisibleTo(email.widget), step.title > 0);
    EXPECT_EQ(email->imageview()->isVisibleTo(email.widget), step.image > 0);
  }
  // A keystroke while editing leaves the running change alone.
  email->updateContentWithEditing(true);
  const int elapsed = email->lookAnimation().currentTime();
  email->updateContentWithEditing(true);
  EXPECT_GE(email->lookAnimation().currentTime(), elapsed);
}

// Records what a view tells its delegate of its secure field's editing.
class SecureViewEars final : public QVCustomTextViewDelegate {
 public:
  std::vector<std::string> heard;
  void secureTextViewDidBeginEditing(QVCustomTextView*) override { heard.push_back("begin"); }
  void secureTextViewDidEndEditing(QVCustomTextView*) override { heard.push_back("end"); }
};

// A view destroyed while its field has the focus (its window closed as the
// user types): the field's end of editing reaches neither the view, half
// destroyed by then, nor its delegate.
TEST(QVLoginFormsField, DestroyedWhileEditedTellsNobody) {
  SecureViewEars ears;
  {
    Shown<QVCustomTextView> field(new QVCustomTextView("common_key", "Password", 1));
    field->setDelegate(&ears);
    // Shown, the field took the focus before the delegate was set: it leaves
    // and comes back, as the delegate hears.
    field->secureField()->clearFocus();
    field->becomeFirstResponder();
    ASSERT_TRUE(field->secureField()->hasFocus());
    ASSERT_EQ(ears.heard, (std::vector<std::string>{"end", "begin"}));
  }
  EXPECT_EQ(ears.heard, (std::vector<std::string>{"end", "begin"}));
}

// Records what a secure field tells its delegate.
class SecureFieldEars final : public QVSecureTextFieldDelegate {
 public:
  std::vector<std::string> heard;
  void textDidBecomeFirstResponder(QVSecureTextField*) override { heard.push_back("focus"); }
  void textDidBeginEditing(QVSecureTextField*) override { heard.push_back("begin"); }
  void textDidEndEditing(QVSecureTextField*) override { heard.push_back("end"); }
  void textDidChange(QVSecureTextField*) override { heard.push_back("change"); }
};

TEST(QVLoginFormsField, SecureFieldLinesAndReports) {
  QWidget window;
  auto* field = new QVSecureTextField(&window);
  auto* other = new QLineEdit(&window);
  field->setGeometry(0, 0, 200, 30);
  other->setGeometry(0, 40, 200, 30);
  SecureFieldEars ears;
  field->setQvDelegate(&ears);
  window.show();
  QApplication::setActiveWindow(&window);
  other->setFocus();
  ears.heard.clear();
  EXPECT_EQ(field->echoMode(), QLineEdit::Password);
  EXPECT_EQ(field->inactiveBorderLine()->geometry(), QRect(0, 29, 200, 1));
  EXPECT_FALSE(field->activeBorderLine()->isVisibleTo(&window));
  field->setFocus();
  EXPECT_TRUE(field->isEditing());
  EXPECT_TRUE(field->activeBorderLine()->isVisibleTo(&window));
  EXPECT_EQ(field->activeBorderTarget(), QRect(0, 28, 200, 2));
  QTest::keyClicks(field, "ab");
  field->setText("set by code");  // not typing
  other->setFocus();
  EXPECT_FALSE(field->isEditing());
  EXPECT_FALSE(field->activeBorderLine()->isVisibleTo(&window));
  EXPECT_EQ(field->activeBorderTarget(), QRect(0, 28, 0, 2));
  EXPECT_EQ(ears.heard, (std::vector<std::string>{"focus", "begin", "change", "change", "end"}));
}

TEST(QVLoginFormsField, SecureEntryTabMovesOn) {
  Shown<QVLoginView> form(new QVLoginView);
  form->passwordTextView()->becomeFirstResponder();
  QTest::keyClick(form->passwordTextView()->secureField(), Qt::Key_Tab);
  EXPECT_FALSE(form->passwordTextView()->secureField()->hasFocus());
}

QVPasswordRule FourRule() {
  QVPasswordRule rule;
  rule.maxLength = 8;
  rule.includeNumber = 1;
  rule.includeLowercaseChar = 1;
  rule.includeUppercaseChar = 1;
  return rule;
}

TEST(QVLoginFormsSignUp, ChecklistAndSignUpFollowTheVerdict) {
  QVPassValidView::RuleCompletion answer;
  Shown<QVSignUpView> form(
      new QVSignUpView([&answer](QVPassValidView::RuleCompletion completion) { answer = std::move(completion); }));
  int passwordEdits = 0;
  form->passWordDidChange = [&passwordEdits](QVCustomTextView*) { ++passwordEdits; };
  EXPECT_FALSE(form->signUpButton()->isEnabled());
  Type(form->passwordTextView(), "abc");
  EXPECT_TRUE(form->signUpButton()->isEnabled());  // no rule yet: any password
  EXPECT_FALSE(form->passValidView()->isVisibleTo(form.widget));
  // The rule arrives after the password was typed; the verdict follows it.
  answer(FourRule());
  form->refreshUIForSignupButton();
  EXPECT_FALSE(form->signUpButton()->isEnabled());
  EXPECT_FALSE(form->passValidView()->isValidPassword("abc"));
  EXPECT_TRUE(form->passValidView()->isValidPassword("abcdefG1"));
  Type(form->passwordTextView(), "d");
  EXPECT_TRUE(form->passValidView()->isVisibleTo(form.widget));
  EXPECT_EQ(form->passValidViewHeight(), 84);
  EXPECT_EQ(form->passValidView()->passwordStrengthViews().size(), 4u);
  Type(form->passwordTextView(), "efG1");
  EXPECT_TRUE(form->signUpButton()->isEnabled());
  EXPECT_FALSE(form->passValidView()->isVisibleTo(form.widget));
  EXPECT_EQ(form->passwordTextView()->flagTextField()->text(), QString::fromUtf8("\u2713"));
  Erase(form->passwordTextView());
  EXPECT_FALSE(form->signUpButton()->isEnabled());
  EXPECT_EQ(passwordEdits, 3 + 1 + 4 + 8);
}

// The checklist opens and closes as a slide of the rows below it: at first
// it keeps its old height, and it reaches the one its lines need in time.
TEST(QVLoginFormsSignUp, ChecklistHeightSlides) {
  QVPassValidView::RuleCompletion answer;
  Shown<QVSignUpView> form(new QVSignUpView(
      [&answer](QVPassValidView::RuleCompletion completion) { answer = std::move(completion); }));
  answer(FourRule());
  QWidget* checklist = form->passValidView();
  const struct {
    const char* typed;
    int from, to;
  } steps[] = {{"a", 10, 84}, {"bcdefG1", 84, 10}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.typed);
    Type(form->passwordTextView(), step.typed);
    EXPECT_EQ(form->passValidViewHeight(), step.to);
    EXPECT_EQ(checklist->maximumHeight(), step.from);
    EXPECT_TRUE(qvtest::QtWaitFor([&] { return checklist->maximumHeight() == step.to; }));
  }
}

TEST(QVLoginFormsSignUp, EmailMarkAndTakenRow) {
  Shown<QVSignUpView> form(new QVSignUpView(nullptr));
  QVCustomTextView* email = form->emailAddressTextView();
  Type(email, "a@example");
  EXPECT_FALSE(email->flagTextField()->isVisibleTo(form.widget));
  Type(email, ".com");
  EXPECT_TRUE(email->flagTextField()->isVisibleTo(form.widget));
  EXPECT_EQ(email->activeColor(), QVColorExtension::quorvelGreenColor());

  form->sendCodeToEmailError(QVError::errorWithCode(409));
  EXPECT_EQ(form->errorLabel()->text(), "X  Email is already in use");
  EXPECT_EQ(form->errorLabelHeight(), 20);
  EXPECT_EQ(email->flagTextField()->text(), "X");
  Type(form->firstNameTextView(), "A");  // a name edit leaves the row
  EXPECT_TRUE(form->errorLabel()->isVisibleTo(form.widget));
  Type(email, "m");
  EXPECT_FALSE(form->errorLabel()->isVisibleTo(form.widget));
  EXPECT_EQ(form->errorLabelHeight(), 0);

  form->sendCodeToEmailError(QVError::errorWithCode(500, "down"));
  EXPECT_EQ(form->errorLabel()->text(), "send code to email error: down");
}

struct CodeEntry {
  CodeEntry()
      : view(new QVVerifyTextView(QRect(0, 0, 300, 40), 4, Qt::blue,
                                  [this](const QString& code) { codes.push_back(code); })) {
    view->show();
    QApplication::setActiveWindow(view);
  }
  ~CodeEntry() { delete view; }
  QVVerifyTextField* box(int index) const { return view->textFieldArray()[static_cast<size_t>(index)]; }
  int focused() const {
    for (int index = 0; index < 4; ++index) {
      if (box(index)->hasFocus()) return index;
    }
    return -1;
  }
  QVVerifyTextView* view;
  std::vector<QString> codes;
};

TEST(QVLoginFormsCode, TypingPasteAndKeys) {
  CodeEntry entry;
  std::vector<int> x;
  for (int index = 0; index < 4; ++index) x.push_back(entry.box(index)->parentWidget()->x());
  EXPECT_EQ(x, (std::vector<int>{28, 96, 164, 232}));
  EXPECT_EQ(entry.focused(), 0);
  for (const char* key : {"2", "4", "6"}) QTest::keyClicks(QApplication::focusWidget(), key);
  EXPECT_EQ(entry.focused(), 3);
  QTest::keyClick(entry.box(3), Qt::Key_Tab);
  QTest::keyClick(entry.box(3), Qt::Key_Return);
  EXPECT_EQ(entry.focused(), 3);
  EXPECT_TRUE(entry.codes.empty());
  QTest::keyClicks(entry.box(3), "8");
  EXPECT_EQ(entry.codes, (std::vector<QString>{"2468"}));
  EXPECT_EQ(entry.focused(), -1);

  entry.view->reset();
  EXPECT_EQ(entry.view->text(), "");
  EXPECT_EQ(entry.focused(), 0);
  // A paste: the first character stays, the rest goes whole to the next box.
  entry.box(0)->insert("2468");
  EXPECT_EQ(entry.box(0)->text(), "2");
  EXPECT_EQ(entry.box(1)->text(), "468");
  EXPECT_EQ(entry.focused(), 1);
  EXPECT_TRUE(entry.codes.size() == 1);

  entry.view->reset();
  QTest::keyClicks(entry.box(0), "a");
  EXPECT_EQ(entry.focused(), 1);
  QTest::keyClick(entry.box(1), Qt::Key_Backspace);  // empty second box
  EXPECT_EQ(entry.box(0)->text(), "");
  EXPECT_EQ(entry.focused(), 0);
  QTest::keyClick(entry.box(0), Qt::Key_Backspace);  // empty first box: nothing more
  EXPECT_EQ(entry.focused(), 0);

  entry.box(2)->setText("x");
  entry.view->tapBttonClicked();
  EXPECT_EQ(entry.focused(), 0);
}

class QVLoginFormsVerify : public ::testing::Test {
 protected:
  void SetUp() override { clock_->Install(); }
  void TearDown() override { clock_->Uninstall(); }
  bool resendEnabled() const { return view_->resendButton()->isEnabled(); }

  std::shared_ptr<qvtest::TestClock> clock_ = std::make_shared<qvtest::TestClock>(MainLoop::Current());
  Shown<QVEmailVerifyView> view_{new QVEmailVerifyView};
};

TEST_F(QVLoginFormsVerify, ResendLockAndResults) {
  using std::chrono::milliseconds;
  view_->resetResnedButton();
  EXPECT_FALSE(resendEnabled());
  clock_->Advance(milliseconds(29999));
  EXPECT_FALSE(resendEnabled());
  clock_->Advance(milliseconds(1));
  EXPECT_TRUE(resendEnabled());
  EXPECT_TRUE(view_->canResendBtnActive());

  // Within a new lock a wrong code: badge, both disabled, 1.5 s, lock kept.
  view_->resetResnedButton();
  view_->verifyEmailCompletedWithType(QVVerifyCenterView::kInvalid);
  EXPECT_TRUE(view_->centerView()->isVisibleTo(view_.widget));
  EXPECT_FALSE(view_->backButton()->isEnabled());
  clock_->Advance(milliseconds(1500));
  EXPECT_FALSE(view_->centerView()->isVisibleTo(view_.widget));
  EXPECT_TRUE(view_->backButton()->isEnabled());
  EXPECT_FALSE(resendEnabled());

  // Expired: both enabled at once within the lock; the badge stays.
  view_->verifyEmailCompletedWithType(QVVerifyCenterView::kExpired);
  EXPECT_TRUE(resendEnabled());
  EXPECT_TRUE(view_->backButton()->isEnabled());
  clock_->Advance(milliseconds(5000));
  EXPECT_TRUE(view_->centerView()->isVisibleTo(view_.widget));
}

TEST_F(QVLoginFormsVerify, EarlierLockEndsNewerOne) {
  using std::chrono::milliseconds;
  view_->resetResnedButton();
  clock_->Advance(milliseconds(20000));
  view_->resendCodeButtonClick(nullptr);  // a newer lock
  EXPECT_FALSE(resendEnabled());
  clock_->Advance(milliseconds(10000));  // the first lock's timer
  EXPECT_TRUE(resendEnabled());
}

TEST_F(QVLoginFormsVerify, BadgeTexts) {
  QVVerifyCenterView* badge = view_->centerView();
  const struct {
    unsigned type;
    QString text;
    bool picture;
  } cases[] = {{0, "Invalid Code", true}, {1, "Confirmed", true}, {2, "Code Expired", true}, {3, "", false}};
  for (const auto& c : cases) {
    badge->showWithType(c.type);
    EXPECT_EQ(badge->titleField()->text(), c.text) << c.type;
    EXPECT_EQ(!badge->flagImageView()->pixmap().isNull(), c.picture) << c.type;
  }
}

TEST(QVLoginFormsCarousel, PagesArrowsAndDots) {
  QVLeftPageView panel(QRect(0, 0, 480, 570));
  EXPECT_EQ(panel.pageControl()->geometry(), QRect(202, 525, 75, 15));
  const struct {
    int page;
    bool fre;
    bool next;
  } cases[] = {{0, false, true}, {1, true, true}, {2, true, true}, {3, true, false}};
  for (const auto& c : cases) {
    panel.setCurrentImageWithIndex(c.page);
    EXPECT_EQ(panel.freButton()->isVisibleTo(&panel), c.fre) << c.page;
    EXPECT_EQ(panel.nextButton()->isVisibleTo(&panel), c.next) << c.page;
    EXPECT_EQ(panel.stripTarget().x(), -330 * c.page) << c.page;
    EXPECT_TRUE(panel.pageControl()->cells()[static_cast<size_t>(c.page)]->isChecked()) << c.page;
  }
  panel.setCurrentImageWithIndex(0);
  for (int click = 0; click < 3; ++click) panel.nextButton()->click();
  EXPECT_EQ(panel.currentIndex(), 3);
  EXPECT_FALSE(panel.nextButton()->isVisibleTo(&panel));
  panel.pageControl()->cells()[2]->click();  // the third dot
  EXPECT_EQ(panel.currentIndex(), 2);
  EXPECT_EQ(panel.stripTarget().x(), -660);
}

TEST(QVLoginFormsCarousel, PageControlSizes) {
  QVPageControl control;
  control.resize(200, 40);
  control.setIndicatorDiameterSize(15);
  control.setIndicatorMargin(5);
  EXPECT_EQ(control.sizeForNumberOfPages(4), QSizeF(75, 15));
  control.setHidesForSinglePage(true);
  control.setNumberOfPages(1);
  EXPECT_TRUE(control.cells().empty());
  control.setHidesForSinglePage(false);
  control.setNumberOfPages(1);
  EXPECT_EQ(control.cells().size(), 1u);
  control.setIndicatorDiameterSize(20);  // stored only
  EXPECT_EQ(control.cells()[0]->width(), 15);
  control.setCurrentPage(0);
  EXPECT_EQ(control.cells()[0]->width(), 20);
}

}  // namespace
