// The countdown on a test clock: what it shows when, its step, a start that
// does nothing, the types, one end report however many chains see the end,
// no report once removed, and the ring's radius. The start bar's button and
// its label.
#include "app/record/CircleCounterView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "app/record/QVRecordToolbarViewController.h"
#include "testing/WidgetTextFits.h"
#include "testing/fakes/TestClock.h"

namespace {

// Counts the reported ends and keeps the clock's time of the first; "at" stays at -1 when none
// came. The clock must be set before an end can arrive, as the report reads it.
struct CountingDelegate final : CircleCounterViewDelegate {
  int ends = 0;
  std::chrono::milliseconds at{-1};
  std::shared_ptr<qvtest::TestClock> clock;
  void counterDownFinished(CircleCounterView&) override {
    if (++ends == 1) at = clock->Now();
  }
};

// Widgets need an application; made by the first test that runs here, on the
// offscreen platform (the program's other files make theirs on an X server).
void EnsureApplication() {
  if (QApplication::instance()) return;
  // Qt picks its platform while the application is constructed, so the variable has to be set
  // before that.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // QApplication keeps referring to argc and argv for as long as it lives, and this one is not
  // deleted, so they are static.
  static int argc = 1;
  static char name[] = "CircleCounterView_test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

class CountdownOnClock : public ::testing::Test {
 protected:
  // The fixture holds a QWidget member, which is built before SetUp runs; the application
  // therefore has to exist from the suite's set-up on.
  static void SetUpTestSuite() { EnsureApplication(); }
  void SetUp() override { clock_->Install(); }
  void TearDown() override { clock_->Uninstall(); }
  std::shared_ptr<qvtest::TestClock> clock_ = std::make_shared<qvtest::TestClock>();
  QWidget parent_;
};

TEST_F(CountdownOnClock, FourSecondsShowThreeTwoOneAndEndAtThree) {
  CountingDelegate delegate;
  delegate.clock = clock_;
  CircleCounterView* counter = CircleDownCounter::showCircleDownWithSeconds(4, &parent_, QSize(200, 200), 0);
  // This replaces the shared delegate, which would delete the counter at its end; the test goes on
  // reading it after that. The first step has already run, but 4 - 1 = 3 is not yet an end.
  counter->setDelegate(&delegate);
  std::vector<QString> shown{counter->text()};
  for (int i = 0; i < 4; ++i) {
    clock_->Advance(std::chrono::milliseconds(1000));
    shown.push_back(counter->text());
  }
  // 3 shows at once, then 2, 1 and 0 after one, two and three seconds; the fourth second changes
  // nothing.
  EXPECT_EQ(shown, (std::vector<QString>{"3", "2", "1", "0", "0"}));
  EXPECT_EQ(delegate.ends, 1) << "the ring's chain sees the end again, unreported";
  EXPECT_EQ(delegate.at, std::chrono::milliseconds(3000));
  EXPECT_EQ(counter->circleSegs(), 29);
}

TEST_F(CountdownOnClock, StepsStartsAndTypes) {
  CircleCounterView counter(QRect(0, 0, 44, 44));
  // The interval of 1 exceeds the 0.5 seconds, so the step becomes 0.5 / 10 = 0.05.
  counter.startWithSecondsInterval(0.5f, 1.0f);
  EXPECT_FLOAT_EQ(counter.timeInterval(), 0.05f);
  counter.stop();

  for (float still : {0.0f, -1.0f}) {
    CircleCounterView idle(QRect(0, 0, 44, 44));
    idle.startWithSeconds(still);
    EXPECT_FALSE(idle.isRunning());
    // The refused start returns before it stores anything, so the initial 20 is still there.
    EXPECT_FLOAT_EQ(idle.timeInSeconds(), 20.0f);
  }

  struct Case {
    int type;
    bool running, growing;
    QString format;
    float step;
  };
  // Type 4 is outside the known types: the counter is not started and keeps its initial format,
  // ring and step.
  const Case cases[] = {{0, true, false, "%.0f", 1.0f},
                        {1, true, false, "%.1f", 0.1f},
                        {2, true, true, "%.0f", 1.0f},
                        {3, true, true, "%.1f", 0.1f},
                        {4, false, false, "%.0f", 1.0f}};
  for (const Case& c : cases) {
    // The pointer holds until the next round, where the next show deletes this counter.
    CircleCounterView* shown = CircleDownCounter::showCircleDownWithSeconds(2, &parent_, QSize(100, 100), c.type);
    EXPECT_EQ(shown->isRunning(), c.running) << c.type;
    EXPECT_EQ(shown->circleIncre, c.growing) << c.type;
    EXPECT_EQ(shown->timeFormatString, c.format) << c.type;
    EXPECT_FLOAT_EQ(shown->timeInterval(), c.step) << c.type;
    shown->stop();
  }
  // Each show replaced the last one.
  int counters = 0;
  for (QObject* child : parent_.children()) counters += dynamic_cast<CircleCounterView*>(child) != nullptr;
  EXPECT_EQ(counters, 1);
}

TEST_F(CountdownOnClock, ARemovedCounterNeverReports) {
  CountingDelegate delegate;
  delegate.clock = clock_;
  auto* counter = new CircleCounterView(QRect(0, 0, 44, 44), &parent_);
  counter->setDelegate(&delegate);
  counter->startWithSeconds(2);
  // Without a parent the count still runs to zero, at one second here, but endedAtZero skips the
  // report. The test now owns the counter and has to delete it.
  counter->setParent(nullptr);
  clock_->Advance(std::chrono::milliseconds(3000));
  EXPECT_EQ(delegate.ends, 0);
  delete counter;
  clock_->Advance(std::chrono::milliseconds(3000));
}

TEST(CountdownGeometry, RingRadiusAndCentredFrame) {
  EnsureApplication();
  // 200 / 2 - 10 / 2 - 45 = 50.
  EXPECT_DOUBLE_EQ(CircleCounterView::ringRadius(200, 10), 50);
  QWidget view;
  view.resize(300, 150);
  // Integer division drops the halves: (300 - 75) / 2 gives 112 and (150 - 75) / 2 gives 37.
  EXPECT_EQ(CircleDownCounter::frameOfCircleViewOfSize(QSize(75, 75), &view), QRect(112, 37, 75, 75));
}

struct CountingStarts final : QVRecordToolbarViewControllerDelegate {
  int starts = 0;
  void recordToolbarViewControllerStartNote(QVRecordToolbarViewController&) override { ++starts; }
};

// The label shows the recording mark over the button's left end, left of its
// whole title; a click on the mark is the button's.
TEST(StartToolbar, ItsLabelMarksTheButtonAndLetsItsClicksThrough) {
  EnsureApplication();
  CountingStarts delegate;
  QVRecordToolbarViewController toolbar(&delegate);
  QWidget& bar = *toolbar.view();
  bar.show();
  QApplication::processEvents();
  const QPushButton& button = *toolbar.startNoteButton();
  EXPECT_EQ(button.text(), "Start Record");
  QLabel& label = *toolbar.startNoteTextField();
  EXPECT_TRUE(label.isVisible());
  EXPECT_EQ(label.pixmap().toImage(), QVRecordToolbarViewController::recordingMark());
  EXPECT_TRUE(button.geometry().contains(label.geometry()));
  const int titleWidth = button.fontMetrics().horizontalAdvance(button.text());
  // The title is taken as centred on the button, so it begins half its width left of the centre;
  // the mark has to end before that.
  EXPECT_LT(label.geometry().right(), button.geometry().center().x() - titleWidth / 2);
  EXPECT_EQ(qvtest::CutTexts(bar), std::vector<std::string>());
  const QPoint mark = label.geometry().center();
  // childAt passes over widgets that are transparent to mouse events, so it finds the button here
  // if the label lets the pointer through.
  QWidget* under = bar.childAt(mark);
  ASSERT_EQ(under, &button) << "the mark takes the pointer";
  QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(&bar, mark));
  EXPECT_EQ(delegate.starts, 1);
}

}  // namespace
