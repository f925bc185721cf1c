// test-label: peer
// An upload's progress window on a private X server where no window manager
// honours its stays-on-top hint (Qt on its xcb platform), as the X server
// stacks it: a window, a dialog or a tool window of the application that comes
// up over it (shown first, raised, or given a new native window) ends below it
// again; a tool tip, a pop-up and a window that stays on top itself keep their
// place over it.
#include "app/uikit/QVWindowLevel.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#include <QDialog>
#include <QGuiApplication>
#include <QOpenGLWidget>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/transfer/QVUploadProgressWindowController.h"
#include "testing/QtWaitFor.h"
#include "testing/XvfbDesktop.h"

namespace {

qvtest::XvfbApplication& Desktop() {
  return qvtest::XvfbApplication::Get("1024x768x24");
}

// The X window that shows the widget: its window's (a tool tip's widget
// keeps the id of the native window it had first).
WId NativeWindow(const QWidget& window) {
  return window.windowHandle() ? window.windowHandle()->winId() : 0;
}

// The window's place among the viewable top-level windows, bottom first; -1
// when it does not show.
int StackPlace(const QWidget& window) {
  const auto shown = Desktop().desktop().ViewableWindows();
  const auto at = std::find_if(shown.begin(), shown.end(),
                               [&](const auto& viewable) { return viewable.window == NativeWindow(window); });
  return at == shown.end() ? -1 : static_cast<int>(at - shown.begin());
}

// What Qt asked of the X server so far has been done there: Qt sends its
// requests when its loop next runs, which would let a check see the stack
// from before them.
void SentToTheServer() {
  xcb_connection_t* connection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

bool Above(const QWidget& upper, const QWidget& lower) {
  const int low = StackPlace(lower);
  return low >= 0 && StackPlace(upper) > low;
}

class KeptAbove : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Desktop().ready()) << "no X server";
    progress = std::make_unique<QVUploadProgressWindowController>(std::vector<std::shared_ptr<QVBinder>>{},
                                                                  "report.txt");
    progress->move(300, 200);
    progress->show();
    ASSERT_TRUE(qvtest::QtWaitFor([&] { return StackPlace(*progress) >= 0; }));
  }
  // A window of the application over the progress window's place.
  static void Cover(QWidget& window) { window.setGeometry(250, 150, 500, 300); }

  std::unique_ptr<QVUploadProgressWindowController> progress;
};

TEST_F(KeptAbove, WindowsThatComeUpOverItEndBelowIt) {
  const auto shown = [](QWidget& window) { window.show(); };
  const struct {
    const char* what;
    std::function<std::unique_ptr<QWidget>()> make;
    // Shown, below the progress window, before it comes up.
    bool showsBefore;
    std::function<void(QWidget&)> comeUp;
    bool newNativeWindow;
  } cases[] = {
      {"a window shown", [] { return std::make_unique<QWidget>(); }, false, shown, false},
      {"a dialog shown", [] { return std::make_unique<QDialog>(); }, false, shown, false},
      {"a tool window shown", [] { return std::make_unique<QWidget>(nullptr, Qt::Tool); }, false, shown,
       false},
      {"a window raised", [] { return std::make_unique<QWidget>(); }, true,
       [](QWidget& window) { window.raise(); }, false},
      // As a web window's does when its view first draws.
      {"a window given a new native window", [] { return std::make_unique<QWidget>(); }, true,
       [](QWidget& window) { (new QOpenGLWidget(&window))->show(); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::unique_ptr<QWidget> window = c.make();
    Cover(*window);
    if (c.showsBefore) {
      window->show();
      ASSERT_TRUE(qvtest::QtWaitFor([&] { return Above(*progress, *window); }));
    }
    const WId before = NativeWindow(*window);
    c.comeUp(*window);
    SentToTheServer();
    const bool kept =
        qvtest::QtWaitFor([&] { return NativeWindow(*window) != before || !c.newNativeWindow; }) &&
        qvtest::QtWaitFor([&] { return Above(*progress, *window); });
    EXPECT_TRUE(kept) << "the progress window stands at " << StackPlace(*progress) << ", the other at "
                      << StackPlace(*window)
                      << (NativeWindow(*window) == before ? "" : " (a new native window)");
  }
}

TEST_F(KeptAbove, ToolTipsPopupsAndWindowsThatStayOnTopKeepTheirPlaceOverIt) {
  for (const Qt::WindowFlags flags :
       {Qt::WindowFlags(Qt::ToolTip), Qt::WindowFlags(Qt::Popup), Qt::Window | Qt::WindowStaysOnTopHint}) {
    SCOPED_TRACE(static_cast<int>(flags));
    QWidget window(nullptr, flags);
    Cover(window);
    window.show();
    SentToTheServer();
    ASSERT_TRUE(qvtest::QtWaitFor([&] { return Above(window, *progress); }));
    // A stated short wait: the progress window is not raised over it.
    QTest::qWait(200);
    EXPECT_TRUE(Above(window, *progress));
  }
}

}  // namespace
