// test-label: peer
// Windows dragged by their background under a real window manager (openbox on
// a private Xvfb, Qt on its xcb platform), pressed and moved through XTEST as
// a user's pointer: a click without motion leaves the window where it stood
// however the pointer moves afterwards, and a drag moves it by the pointer's
// way. For the login window, the verification view's picture, the custom
// window and the meeting ring window's picture of the caller.
#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "app/desktop/QtMainLoop.h"
#include "app/login/QVEmailVerifyView.h"
#include "app/login/QVUserStoryWindowController.h"
#include "app/meet/QVMeetRingWindowController.h"
#include "app/shell/QVAppManager.h"
#include "app/uikit/QVAvatarImageView.h"
#include "app/uikit/QVCustomWindow.h"
#include "app/uikit/QVKeyWindow.h"
#include "testing/QtWaitFor.h"
#include "testing/XvfbDesktop.h"
#include "testing/fakes/FakeAppParts.h"
#include "testing/fakes/FakeUserStoryServices.h"

namespace {

constexpr int kWaitMs = 10000;

qvtest::XvfbApplication& Desktop() { return qvtest::XvfbApplication::WithWindowManager("1024x768x24"); }

// One window to drag: it shows the window and names the point of its
// background that is pressed.
struct Dragged {
  const char* what;
  std::function<QWidget*()> show;
  std::function<QPoint(QWidget& window)> background;
};

// Where the pointer last moved with the left button held, as the
// application heard it (before any widget).
class HeldMoves final : public QObject {
 public:
  HeldMoves() { QApplication::instance()->installEventFilter(this); }
  std::optional<QPoint> last;

 private:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseMove) {
      const auto* move = static_cast<const QMouseEvent*>(event);
      if (move->buttons() & Qt::LeftButton) last = move->globalPosition().toPoint();
    }
    return false;
  }
};

class WindowDragOnWindowManager : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Desktop().ready()) << "no X server or window manager";
    MainLoop::Install(std::make_shared<QtMainLoop>());
  }
  void TearDown() override { MainLoop::Install(nullptr); }

  static qvtest::XvfbDesktop& desktop() { return Desktop().desktop(); }
  // The window's place on the screen after a stated wait of 150 ms for a
  // window manager's move to arrive: what the checks that the window stays
  // where it was allow.
  static QPoint Place(QWidget& window) {
    QTest::qWait(150);
    return window.geometry().topLeft();
  }
  static void PointerTo(const QPoint& point) {
    desktop().MovePointer(static_cast<int16_t>(point.x()), static_cast<int16_t>(point.y()));
  }

  // Clicks without motion, then moves the pointer as a user goes on: the
  // window stays. Then a drag moves it with the pointer.
  static void ClickThenDrag(const Dragged& dragged) {
    SCOPED_TRACE(dragged.what);
    QWidget* window = dragged.show();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(qvtest::QtWaitForExposed(window, kWaitMs));
    // Where the window manager put it, once Qt heard of it.
    const auto placedAt = [&](const QPoint& where) {
      return window->geometry().topLeft() == where && desktop().ManagedPlace(window->winId()) == where;
    };
    ASSERT_TRUE(qvtest::QtWaitFor([&] { return placedAt(window->geometry().topLeft()); }, kWaitMs))
        << "never placed";
    const QPoint start = window->geometry().topLeft();
    const QPoint frameStart = window->pos();
    const QPoint pressed = dragged.background(*window);
    // Clicks held for 0 to 100 ms; the window manager may hear of a move
    // only once the button is up.
    for (int click = 0; click < 5; ++click) {
      PointerTo(pressed);
      desktop().Press(1);
      QTest::qWait(click * 25);
      desktop().Release(1);
      QTest::qWait(100);
      PointerTo(window->mapToGlobal(window->rect().center()));
      EXPECT_EQ(Place(*window), start) << "the window followed the pointer after click " << click + 1;
      // A window manager still moving the window ends with the next click.
      desktop().Click();
      if (Place(*window) != start) {
        window->move(frameStart);
        ASSERT_TRUE(qvtest::QtWaitFor([&] { return placedAt(start); }, kWaitMs)) << "not back at the start";
      }
    }
    HeldMoves heard;
    PointerTo(pressed);
    desktop().Press(1);
    for (int step = 1; step <= 10; ++step) {
      const QPoint to = pressed + QPoint(8 * step, 5 * step);
      PointerTo(to);
      if (step == 1) {
        // The first step goes past the drag distance. The application hands
        // the move over from where the pointer stands when it hears of the
        // step, which on a busy machine may be steps later: the pointer waits.
        ASSERT_TRUE(qvtest::QtWaitFor([&] { return heard.last == to; }, kWaitMs)) << "the first step went unheard";
      } else {
        QTest::qWait(20);  // the pointer's pace
      }
    }
    desktop().Release(1);
    // The window manager takes over once the pointer has gone the drag
    // distance, and moves the window by the rest of its way, which on a busy
    // machine may take a while to arrive.
    const int distance = QApplication::startDragDistance();
    const auto moved = [&] { return window->geometry().topLeft() - start; };
    const auto arrived = [&] {
      const QPoint by = moved();
      return by.x() >= 80 - distance && by.x() <= 80 && by.y() >= 50 - distance && by.y() <= 50;
    };
    EXPECT_TRUE(qvtest::QtWaitFor(arrived, kWaitMs)) << moved().x() << "," << moved().y();
    window->hide();
  }
};

TEST_F(WindowDragOnWindowManager, AClickLeavesTheWindowAndADragMovesIt) {
  qvfake::FakeAppParts fakes;
  QVAppManager manager(fakes.parts());
  QVUserStoryWindowController login(manager, std::make_unique<qvfake::FakeUserStoryServices>());
  QWidget verifyWindow(nullptr, Qt::Window | Qt::FramelessWindowHint);
  auto* verify = new QVEmailVerifyView(&verifyWindow);
  verify->resize(600, 570);
  verifyWindow.resize(verify->size());
  QVCustomWindow custom;
  custom.resize(400, 300);
  QVNotificationUserInfoModel call;
  call.binderId = "B1";
  call.sessionKey = "S1";
  call.meetName = "Weekly";
  QVMeetRingWindowController ring(call, nullptr, QVMeetRingParts{});
  const Dragged windows[] = {
      {"the login window",
       [&] {
         login.showWindow();
         return login.window();
       },
       // The right side's empty top, between the close button and the form.
       [](QWidget& window) { return window.mapToGlobal(QPoint(window.width() - 60, 40)); }},
      {"the verification view's picture",
       [&] {
         verifyWindow.move(100, 100);
         verifyWindow.show();
         return &verifyWindow;
       },
       // Left of the card, on the picture behind it.
       [verify](QWidget&) {
         EXPECT_EQ(verify->childAt(20, 20), verify->findChild<QVUserStoryLogoImageView*>());
         return verify->mapToGlobal(QPoint(20, 20));
       }},
      {"the custom window",
       [&] {
         custom.move(200, 150);
         custom.show();
         return &custom;
       },
       [](QWidget& window) { return window.mapToGlobal(QPoint(200, 200)); }},
      {"the meeting ring window's picture",
       [&] {
         ring.move(300, 120);
         ring.show();
         return &ring;
       },
       [&ring](QWidget&) {
         QVAvatarImageView& picture = *ring.avatarImageView();
         return picture.mapToGlobal(picture.rect().center());
       }},
  };
  for (const Dragged& dragged : windows) ClickThenDrag(dragged);
}

}  // namespace
