// test-label: gui
// The popup header on the offscreen platform over scripted pages' sources:
// the search starting 0.25 s after the last keystroke on the test clock, the
// recent searches, the switch between the pages (none when already shown),
// the search page's size capped by the screen, and the options menu's items.
#include "app/popup/QVStatusItemPopupTopViewController.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "model/binder/QVBinder.h"
#include "testing/QtTestApplication.h"
#include "testing/QtWaitFor.h"
#include "testing/WidgetLooks.h"
#include "testing/WidgetTextFits.h"
#include "testing/fakes/TestClock.h"

namespace {

const auto* const kApplication = ::testing::AddGlobalTestEnvironment(
    new qvtest::QtTestApplication<QApplication>("QVStatusItemPopupTopViewController_test"));

using namespace std::chrono_literals;

// Records the searches; answers nothing.
class CountingSearchSource final : public QVGlobalSearchSource {
 public:
  explicit CountingSearchSource(std::vector<std::string>* searches) : searches_(searches) {}
  void prepare() override {}
  void release() override {}
  QVEntityList<QVContact> searchContacts(const std::string&) override { return {}; }
  QVEntityList<QVTeam> searchTeams(const std::string&) override { return {}; }
  void searchBinders(const std::string& text, BindersAnswer) override { searches_->push_back(text); }
  void searchContent(const std::shared_ptr<QVBinder>&, const std::string&, ContentAnswer) override {}

 private:
  std::vector<std::string>* searches_;
};

class EmptyTimelineSource final : public QVTimelineSource {
 public:
  void renew(Hooks) override {}
  void release() override {}
  Binders binders() override { return {}; }
  void acceptBinderWithId(const std::string&, QVEntryBase::Completion) override {}
  void declineBinderWithId(const std::string&, QVEntryBase::Completion) override {}
  void addComment(const std::string&, const std::string&) override {}
};

class RecordingHeaderDelegates final : public QVStatusItemPopupTopViewControllerDelegate,
                                       public QVStatusItemPopupViewControllerDelegate {
 public:
  void statusItemPopupTopViewControllerOpenPreference(QVStatusItemPopupTopViewController&) override {
    calls.push_back("preferences");
  }
  void statusItemPopupTopViewControllerClose(QVStatusItemPopupTopViewController&) override { calls.push_back("quit"); }
  void statusItemPopupTopViewControllerLogout(QVStatusItemPopupTopViewController&) override {
    calls.push_back("logout");
  }
  void statusItemPopupTopViewControllerOpenWebContent(QVStatusItemPopupTopViewController&) override {
    calls.push_back("logo");
  }
  void statusItemPopupTopViewControllerResizeContent(QVStatusItemPopupTopViewController&, QSizeF) override {
    calls.push_back("search size");
  }
  void statusItemPopupViewControllerResizeContent(QVStatusItemPopupViewController&, QSizeF) override {
    calls.push_back("timeline size");
  }
  void statusItemPopupViewControllerUnreadCount(QVStatusItemPopupViewController&, int64_t) override {}
  std::vector<std::string> calls;
};

class PopupHeaderTest : public ::testing::Test {
 protected:
  PopupHeaderTest() {
    // Each case starts without recent searches. The settings lie in the
    // test's own config home: Qt reads its place once a process.
    QSettings().clear();
    clock_->Install();
    header_ = std::make_unique<QVStatusItemPopupTopViewController>(
        &delegates_, nullptr, std::make_unique<EmptyTimelineSource>(),
        std::make_unique<CountingSearchSource>(&searches_));
    header_->setDelegate(&delegates_);
    header_->resize(360, 400);
    header_->show();
  }
  // Activated, the window gives its focus to the first control that takes
  // it (the logo), which would hand it to the field as it hides.
  void SetUp() override { ASSERT_TRUE(QTest::qWaitForWindowActive(header_.get(), qvtest::ScaledMs(5000))); }
  ~PopupHeaderTest() override {
    header_.reset();
    clock_->Uninstall();
  }
  void Type(const QString& text) {
    header_->searchField()->setText(text);
    header_->searchTextDidChange();
  }
  // The animation that runs ended: false when none runs or it did not end
  // in time.
  bool AnimationEnded() {
    QPointer<QParallelAnimationGroup> running = header_->searchAnimation();
    if (!running) return false;
    QSignalSpy ended(running.data(), &QAbstractAnimation::finished);
    return ended.wait(qvtest::ScaledMs(5000)) && header_->searchAnimation() == nullptr;
  }
  // The field takes the focus, as a click gives it, and the animation
  // starts after the focus change.
  void FocusField() {
    header_->searchField()->setFocus();
    ASSERT_TRUE(qvtest::QtWaitFor([&] { return header_->searchAnimation() != nullptr; }));
  }
  void EnterSearch() {
    FocusField();
    ASSERT_TRUE(AnimationEnded());
  }
  void LeaveSearch() {
    header_->cancelSearchButtonClick();
    ASSERT_TRUE(AnimationEnded());
  }

  std::shared_ptr<qvtest::TestClock> clock_ = std::make_shared<qvtest::TestClock>();
  RecordingHeaderDelegates delegates_;
  std::vector<std::string> searches_;
  std::unique_ptr<QVStatusItemPopupTopViewController> header_;
};

TEST_F(PopupHeaderTest, TypingStartsOneSearchAQuarterSecondAfterTheLastKey) {
  for (const char* text : {"a", "al", "alp", "alph", "alpha"}) {
    Type(text);
    clock_->Advance(200ms);
  }
  EXPECT_TRUE(searches_.empty());
  clock_->Advance(49ms);
  EXPECT_TRUE(searches_.empty());
  clock_->Advance(1ms);
  EXPECT_EQ(searches_, std::vector<std::string>{"alpha"});
  EXPECT_FALSE(header_->searchPending());
  EXPECT_EQ(header_->searchField()->recentSearches(), QStringList{"alpha"});
  // Clearing the text searches for nothing and adds no recent search.
  Type("");
  clock_->Advance(250ms);
  EXPECT_EQ(searches_.size(), 1u);
  EXPECT_EQ(header_->globalSearchViewController()->searchContentKey(), "");
  EXPECT_EQ(header_->searchField()->recentSearches(), QStringList{"alpha"});
  Type("alpha");
  clock_->Advance(250ms);
  EXPECT_EQ(header_->searchField()->recentSearches(), (QStringList{"alpha", "alpha"}));
}

TEST_F(PopupHeaderTest, PagesSwitchOnlyWhenAnotherIsShown) {
  EXPECT_EQ(header_->showMode(), QVStatusItemPopupTopViewController::kTimeline);
  EXPECT_EQ(header_->currentView(), header_->mainPopupViewController());
  delegates_.calls.clear();
  header_->switchToMainPopupView();
  EXPECT_TRUE(delegates_.calls.empty());
  EnterSearch();
  EXPECT_EQ(header_->showMode(), QVStatusItemPopupTopViewController::kSearch);
  EXPECT_TRUE(header_->cancleSearchButton()->isVisible());
  EXPECT_EQ(header_->searchField()->placeholderText(), "Search");
  EXPECT_EQ(delegates_.calls, std::vector<std::string>{"search size"});
  LeaveSearch();
  EXPECT_EQ(header_->showMode(), QVStatusItemPopupTopViewController::kTimeline);
  EXPECT_FALSE(header_->cancleSearchButton()->isVisible());
  EXPECT_EQ(header_->searchField()->placeholderText(), "");
  EXPECT_EQ(delegates_.calls.back(), "timeline size");
}

// Cancel keeps the search: entering again shows its text. The popup closed
// forgets it: opened again, entering starts from an empty field (typing
// then does not add to the old text).
TEST_F(PopupHeaderTest, EnteringAgainShowsTheKeptSearchTextUntilThePopupCloses) {
  const struct {
    const char* leave;
    void (QVStatusItemPopupTopViewController::*leaving)();
    const char* shown;
  } cases[] = {{"Cancel", &QVStatusItemPopupTopViewController::cancelSearchButtonClick, "plans"},
               {"closed", &QVStatusItemPopupTopViewController::backToMainPopupView, ""}};
  for (const auto& leaveCase : cases) {
    Type("plans");
    clock_->Advance(250ms);
    (header_.get()->*leaveCase.leaving)();
    if (header_->searchAnimation()) {
      ASSERT_TRUE(AnimationEnded()) << leaveCase.leave;
    }
    EXPECT_EQ(header_->searchField()->text(), "") << leaveCase.leave;
    EXPECT_EQ(header_->showMode(), QVStatusItemPopupTopViewController::kTimeline) << leaveCase.leave;
    // The kept text is back in the field as the animation starts.
    FocusField();
    EXPECT_EQ(header_->searchField()->text(), leaveCase.shown) << leaveCase.leave;
    EXPECT_EQ(header_->globalSearchViewController()->searchContentKey(), leaveCase.shown) << leaveCase.leave;
    ASSERT_TRUE(AnimationEnded()) << leaveCase.leave;
    LeaveSearch();
  }
}

double Opacity(const QWidget& view) {
  const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(view.graphicsEffect());
  return effect && effect->isEnabled() ? effect->opacity() : 1.0;
}

// The show mode, the pages and the bar's controls change at the end of the
// entering animation, in which the field widens to 20 from the bar's left
// end, leaving Cancel's room at its right, and the logo, the options and
// their separator fade out; leaving narrows the field at once and moves it
// back, Cancel fading, and the timeline comes back at its end. Closing the
// popup leaves at once, whatever runs.
TEST_F(PopupHeaderTest, TheModeChangesAtTheEndOfTheEnteringAndLeavingAnimations) {
  ASSERT_TRUE(qvtest::QtWaitForExposed(header_.get()));
  using Header = QVStatusItemPopupTopViewController;
  QVSearchField& field = *header_->searchField();
  const int width = header_->width();
  const int cancelRoom = header_->cancleSearchButton()->sizeHint().width() + 20;
  // Outside the search the field lies between the logo and the options.
  const QRect collapsed = field.geometry();
  EXPECT_EQ(collapsed.width(), Header::kCollapsedFieldWidth);
  EXPECT_GT(collapsed.left(), header_->logoButton()->geometry().right());
  EXPECT_LT(collapsed.right(), header_->gridView()->x());
  EXPECT_LT(header_->gridView()->x(), header_->optionsPopButton()->x());
  const QRect widened(20, field.y(), width - cancelRoom - 20, field.height());
  const std::vector<QWidget*> faded = {header_->logoButton(), header_->optionsPopButton(), header_->gridView()};
  // The timeline's bar, whole.
  const auto expectTimeline = [&] {
    EXPECT_EQ(header_->showMode(), Header::kTimeline);
    EXPECT_EQ(header_->currentView(), header_->mainPopupViewController());
    EXPECT_FALSE(header_->cancleSearchButton()->isVisible());
    EXPECT_EQ(field.geometry(), collapsed);
    for (QWidget* view : faded) {
      EXPECT_TRUE(view->isVisible());
      EXPECT_EQ(Opacity(*view), 1.0);
    }
  };

  FocusField();
  QPointer<QParallelAnimationGroup> entering = header_->searchAnimation();
  ASSERT_TRUE(entering);
  EXPECT_EQ(entering->state(), QAbstractAnimation::Running);
  EXPECT_EQ(entering->duration(), Header::kSearchAnimationMs);
  entering->pause();
  entering->setCurrentTime(Header::kSearchAnimationMs / 2);
  EXPECT_EQ(header_->showMode(), Header::kTimeline);
  EXPECT_EQ(header_->currentView(), header_->mainPopupViewController());
  EXPECT_FALSE(header_->cancleSearchButton()->isVisible());
  EXPECT_EQ(field.placeholderText(), "");
  for (QWidget* view : faded) {
    EXPECT_TRUE(view->isVisible());
    EXPECT_NEAR(Opacity(*view), 0.5, 0.2);
  }
  EXPECT_GT(field.width(), collapsed.width());
  EXPECT_LT(field.width(), widened.width());
  EXPECT_LT(field.x(), collapsed.x());
  EXPECT_GT(field.x(), widened.x());
  entering->resume();
  ASSERT_TRUE(AnimationEnded());
  EXPECT_EQ(header_->showMode(), Header::kSearch);
  EXPECT_EQ(header_->currentView(), header_->globalSearchViewController());
  EXPECT_TRUE(header_->cancleSearchButton()->isVisible());
  EXPECT_EQ(Opacity(*header_->cancleSearchButton()), 1.0);
  EXPECT_EQ(field.placeholderText(), "Search");
  EXPECT_EQ(field.geometry(), widened);
  EXPECT_GE(header_->cancleSearchButton()->x(), field.geometry().right());
  EXPECT_EQ(header_->cancleSearchButton()->geometry().right(), width - Header::kBarTrail - 1);
  for (QWidget* view : faded) EXPECT_FALSE(view->isVisible());

  header_->cancelSearchButtonClick();
  ASSERT_TRUE(header_->searchAnimation());
  EXPECT_EQ(header_->showMode(), Header::kSearch);
  EXPECT_EQ(header_->currentView(), header_->globalSearchViewController());
  EXPECT_EQ(field.width(), Header::kCollapsedFieldWidth) << "the width is set at once";
  EXPECT_TRUE(header_->cancleSearchButton()->isVisible());
  for (QWidget* view : faded) EXPECT_FALSE(view->isVisible());
  ASSERT_TRUE(AnimationEnded());
  expectTimeline();

  // Closed while entering, and closed in the search: at once, and the
  // stopped animation changes nothing afterwards.
  for (const bool entered : {false, true}) {
    SCOPED_TRACE(entered ? "in the search" : "while entering");
    FocusField();
    if (entered) {
      ASSERT_TRUE(AnimationEnded());
    }
    const QPointer<QParallelAnimationGroup> running = header_->searchAnimation();
    EXPECT_EQ(running.isNull(), entered);
    header_->backToMainPopupView();
    EXPECT_EQ(header_->searchAnimation(), nullptr);
    expectTimeline();
    // The stopped animation is gone, so nothing of it can act afterwards.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(running.isNull());
    expectTimeline();
  }
}

TEST_F(PopupHeaderTest, SearchSizeIsCappedByTheScreen) {
  EXPECT_EQ(QVStatusItemPopupTopViewController::searchSize(360, 100, 900), QSizeF(360, 146));
  EXPECT_EQ(QVStatusItemPopupTopViewController::searchSize(360, 5000, 900), QSizeF(360, 700));
}

// The collapsed search field shows a magnifying glass, the options button a
// drawn gear (no text glyph), and every text of the bar fits, in both modes.
TEST_F(PopupHeaderTest, BarShowsItsControlsWhole) {
  ASSERT_TRUE(qvtest::QtWaitForExposed(header_.get()));
  QVSearchField* field = header_->searchField();
  EXPECT_EQ(field->text(), "");
  EXPECT_GT(qvtest::InkedPixels(*field), 20);
  auto* options = qobject_cast<QPushButton*>(header_->optionsMenu()->parentWidget());
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->text(), "");
  EXPECT_GT(qvtest::InkedPixels(*options), 20);
  EXPECT_EQ(qvtest::CutTexts(*header_), std::vector<std::string>());
  EnterSearch();
  QApplication::processEvents();
  EXPECT_EQ(qvtest::CutTexts(*header_), std::vector<std::string>());
}

// The bar stays white in the dark palette: the options menu's arrow beside
// the gear must be drawn dark there as in the light look.
TEST_F(PopupHeaderTest, OptionsArrowShowsInLightAndDark) {
  for (const auto& [name, look] :
       {std::pair{"light", QApplication::palette()}, std::pair{"dark", qvtest::DarkPalette()}}) {
    qvtest::ScopedPalette palette(look);
    QVStatusItemPopupTopViewController header(&delegates_, nullptr, std::make_unique<EmptyTimelineSource>(),
                                              std::make_unique<CountingSearchSource>(&searches_));
    header.resize(360, 400);
    header.show();
    ASSERT_TRUE(qvtest::QtWaitForExposed(&header));
    auto* options = qobject_cast<QPushButton*>(header.optionsMenu()->parentWidget());
    ASSERT_NE(options, nullptr);
    // The button's right end, beside the gear, where the arrow goes, as the
    // bar shows it.
    const QRect arrow(options->mapTo(&header, QPoint(options->width() - 12, 0)), QSize(12, options->height()));
    EXPECT_GT(qvtest::InkedPixels(header, arrow), 8) << name;
  }
}

TEST_F(PopupHeaderTest, MenuItemsSendTheirActions) {
  EXPECT_EQ(header_->quitMenuItem()->text(), "Quit Quorvel");
  header_->quitMenuItem()->trigger();
  int cleared = 0;
  header_->setClearNotifications([&cleared] { ++cleared; });
  header_->markAllReadMenuItem()->trigger();
  EXPECT_EQ(cleared, 1);
  EXPECT_EQ(delegates_.calls.front(), "quit");
}

}  // namespace
