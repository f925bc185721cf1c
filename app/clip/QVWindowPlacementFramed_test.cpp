// test-label: peer
// New windows under a real window manager (openbox on a private Xvfb, Qt on
// its xcb platform), which frames them: a meeting window of the timeline
// window's size, opened while the timeline shows (as an accepted call opens
// one), opens stepped down and right off it, not over it, although its frame
// is not known before it maps. It lives among the X server's tests: the kit's
// test files make their applications offscreen, and a process keeps the
// platform of its first application.
#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include "QtWaitFor.h"
#include "XvfbDesktop.h"
#include "uikit/QVWindowPlacement.h"

namespace {

qvtest::XvfbApplication& Desktop() {
  return qvtest::XvfbApplication::WithWindowManager("1024x768x24");
}

TEST(WindowPlacementFramed, AMeetingWindowOpensOffTheTimelineWindow) {
  ASSERT_TRUE(Desktop().ready()) << "no X server or window manager";
  QVWindowPlacement::install();
  QWidget timeline;
  timeline.setWindowTitle("Timeline");
  timeline.resize(600, 400);
  ASSERT_TRUE(qvtest::QtShownFramed(timeline));
  QWidget meeting;
  meeting.setWindowTitle("Meeting");
  meeting.resize(600, 400);
  ASSERT_TRUE(qvtest::QtShownFramed(meeting));
  const QRect below = timeline.frameGeometry();
  const QRect over = meeting.frameGeometry();
  const QPoint off = over.topLeft() - below.topLeft();
  EXPECT_GE(off.x(), QVWindowPlacement::kCascadeStep / 2) << "the meeting window covers the timeline";
  EXPECT_GE(off.y(), QVWindowPlacement::kCascadeStep / 2) << "the meeting window covers the timeline";
  EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(over));
}

}  // namespace
