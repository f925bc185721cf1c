// test-label: peer
// New windows under a real window manager (openbox on a private Xvfb, Qt on
// its xcb platform), which frames them: a meeting window of the timeline
// window's size, opened while the timeline shows (as an accepted call opens
// one), opens stepped down and right off it, not over it, although its frame
// is not known before it maps.
#include <QApplication>
#include <QWidget>
#include <optional>

#include <gtest/gtest.h>

#include "app/uikit/QVWindowPlacement.h"
#include "testing/QtWaitFor.h"
#include "testing/XvfbDesktop.h"

namespace {

qvtest::XvfbApplication& Desktop() {
  return qvtest::XvfbApplication::WithWindowManager("1024x768x24");
}

// Where the X server shows the window once the window manager has framed
// it. Qt's own frame of a window it has just shown can stay without the
// decoration: it reads a window's frame margins once and again only at the
// next configure event, which a window left where it asked to be never gets.
std::optional<QPoint> ShownFramed(QWidget& window) {
  window.show();
  std::optional<QPoint> place;
  qvtest::QtWaitFor([&] { return (place = Desktop().desktop().ManagedPlace(window.winId())).has_value(); }, 10000);
  return place;
}

TEST(WindowPlacementFramed, AMeetingWindowOpensOffTheTimelineWindow) {
  ASSERT_TRUE(Desktop().ready()) << "no X server or window manager";
  QVWindowPlacement::install();
  QWidget timeline;
  timeline.setWindowTitle("Timeline");
  timeline.resize(600, 400);
  const std::optional<QPoint> below = ShownFramed(timeline);
  ASSERT_TRUE(below) << "the timeline window was not framed";
  QWidget meeting;
  meeting.setWindowTitle("Meeting");
  meeting.resize(600, 400);
  const std::optional<QPoint> over = ShownFramed(meeting);
  ASSERT_TRUE(over) << "the meeting window was not framed";
  const QPoint off = *over - *below;
  EXPECT_GE(off.x(), QVWindowPlacement::kCascadeStep / 2) << "the meeting window covers the timeline";
  EXPECT_GE(off.y(), QVWindowPlacement::kCascadeStep / 2) << "the meeting window covers the timeline";
  EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(QRect(*over, meeting.size())));
}

}  // namespace
