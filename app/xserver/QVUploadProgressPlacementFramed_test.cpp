// test-label: peer
// An upload's progress window under a real window manager (openbox on a
// private Xvfb, Qt on its xcb platform): with a meeting window whose title bar
// lies where the column's first slot is, the window stands below that title
// bar instead of over its buttons, and the next upload's window below it.
#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/desktop/QtMainLoop.h"
#include "app/transfer/QVUploadManager.h"
#include "model/binder/QVBinder.h"
#include "testing/QtWaitFor.h"
#include "testing/QvPeerProcess.h"
#include "testing/XvfbDesktop.h"
#include "testing/fakes/FakeUploadDestination.h"

namespace {

constexpr int kWaitMs = 10000;

qvtest::XvfbApplication& Desktop() {
  return qvtest::XvfbApplication::WithWindowManager("1024x768x24");
}

QRect TitleBar(const QWidget& window) {
  const QRect frame = window.frameGeometry();
  return QRect(frame.left(), frame.top(), frame.width(), window.geometry().top() - frame.top());
}

TEST(UploadProgressPlacementFramed, TheWindowStandsClearOfAMeetingWindowsTitleBar) {
  ASSERT_TRUE(Desktop().ready()) << "no X server or window manager";
  MainLoop::Install(std::make_shared<QtMainLoop>());
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  QWidget meeting;
  meeting.setWindowTitle("Meeting");
  meeting.resize(600, 400);
  ASSERT_TRUE(qvtest::QtShownFramed(meeting));
  // Its title bar's buttons at the top right, where the first slot's window
  // would stand.
  const int titleHeight = TitleBar(meeting).height();
  meeting.move(screen.right() - meeting.frameGeometry().width() + 1, 100);
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return meeting.frameGeometry().top() == 100; }, kWaitMs))
      << "the window manager left the meeting window at " << meeting.frameGeometry().top();
  ASSERT_GT(titleHeight, 0);

  const std::string root = qvtest::MakeTempDir("upload-placement");
  std::ofstream(root + "/f.txt") << "f";
  QVUploadManager::Services services = QVUploadManager::Services::standard();
  services.task.destinationFor = [log = std::make_shared<qvtest::FakeUploadDestination::Log>()](
                                     const std::shared_ptr<QVBinder>&) {
    return std::make_unique<qvtest::FakeUploadDestination>(log);
  };
  services.task.tmpFolder = [root] { return root; };
  services.playSound = [] {};
  QVUploadManager manager(std::move(services));
  manager.setAnimationMilliseconds(5);
  for (const char* binder : {"b1", "b2"}) manager.uploadFiles({root + "/f.txt"}, {std::make_shared<QVBinder>(binder, "user")});
  ASSERT_EQ(manager.taskArray().size(), 2u);
  QWidget& first = manager.taskArray()[0]->progressWindowController();
  QWidget& second = manager.taskArray()[1]->progressWindowController();
  const QRect slot = QVUploadManager::slotFrame(screen, first.size(), 0);
  const QRect bar = TitleBar(meeting);
  ASSERT_TRUE(slot.intersects(bar)) << "the meeting window's title bar is not in the first slot";
  const QRect below(slot.left(), bar.bottom() + 1 + QVUploadManager::kSlotGap, slot.width(), slot.height());
  const QRect next(below.left(), below.bottom() + 1 + QVUploadManager::kSlotGap, below.width(), below.height());
  // Where the X server shows each window, not where Qt asked it to be.
  const auto shown = [](const QWidget& window) {
    for (const auto& viewable : Desktop().desktop().ViewableWindows()) {
      if (viewable.window == window.winId()) {
        return QRect(viewable.frame.x, viewable.frame.y, viewable.frame.width, viewable.frame.height);
      }
    }
    return QRect();
  };
  const bool placed = qvtest::QtWaitFor(
      [&] { return shown(first) == below && shown(second) == next && second.windowOpacity() == 1.0; }, kWaitMs);
  meeting.repaint();  // where the second window rose from
  const std::string picture = std::string(std::getenv("QV_TEST_HOME")) + "/screen.png";
  Desktop().desktop().Picture().save(QString::fromStdString(picture));
  EXPECT_TRUE(placed) << "the windows stand at " << shown(first).y() << " and " << shown(second).y() << ", not " << below.y() << " and " << next.y()
                      << "; the screen: " << picture;
  EXPECT_FALSE(shown(first).intersects(bar));
  manager.cancelAllTask();
  MainLoop::Install(nullptr);
}

}  // namespace
