// test-label: peer
// Escape and the window manager's close (openbox on a private Xvfb, asked as
// a pager asks it) answer in every window with a Cancel or Close button as
// that button does, and close Preferences and About: a cancelled upload or a
// dismissed call is told, a picture dropped, a window with no button to press
// (the upgrade while it runs) stays, the login window's close ends the
// program. Each window is tried both ways.
#include <QApplication>
#include <QCloseEvent>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/login/QVUserStoryWindowController.h"
#include "app/meet/QVMeetRingWindowController.h"
#include "app/settings/QVAboutWindowController.h"
#include "app/settings/QVPreferencesWindowController.h"
#include "app/transfer/QVNewBinderWindowController.h"
#include "app/transfer/QVTopicSelectionViewController.h"
#include "app/transfer/QVTopicSelectionWindowController.h"
#include "app/transfer/QVUploadFileWindowController.h"
#include "app/transfer/QVUploadLocalWindowController.h"
#include "app/transfer/QVUploadProgressWindowController.h"
#include "app/upgrade/QVManualUpgradeProgressWindowController.h"
#include "testing/QtWaitFor.h"
#include "testing/XvfbDesktop.h"
#include "testing/fakes/FakeUserStoryServices.h"
#include "testing/fakes/FixedTopicSelectionSource.h"
#include "testing/fakes/UnlinkedPreferencesAgent.h"

namespace {

constexpr int kWaitMs = 10000;

qvtest::XvfbApplication& Desktop() {
  return qvtest::XvfbApplication::WithWindowManager("1024x768x24");
}

// What each window's Cancel (or Close) tells; a row reads what it needs.
struct Told : QVTopicSelectionWindowControllerDelegate,
              QVUploadProgressWindowControllerDelegate,
              QVMeetRingWindowControllerDelegate,
              QVUserStoryLoginReports {
  void topicSelectionWindowControllerCancle(QVTopicSelectionWindowController&) override { ++cancelled; }
  void uploadProgressWindowCancelPressed(QVUploadProgressWindowController&) override { ++cancelled; }
  void uploadProgressWindowCancle(QVUploadProgressWindowController&) override {}
  void meetRingWindowControllerAcceptMeetWithSessionKey(const std::string& key) override { last = "accept " + key; }
  void meetRingWindowControllerDeclineMeetWithSessionKey(const std::string& key) override {
    last = "dismiss " + key;
  }
  void userStoryBeginLogin() override {}
  void userStoryLoginFinished() override {}
  void userStoryLoginCancle() override { ++cancelled; }
  int cancelled = 0;
  int done = 0;
  int willClose = 0;
  std::string last;
};

QVBinderPickerFactory EmptyPicker() {
  return [] {
    return std::make_unique<QVTopicSelectionViewController>(
        std::make_unique<qvtest::FixedTopicSelectionSource>(QVTopicSelectionSource::Binders{}));
  };
}

// A window of the table, shown, with the check of what its button does.
struct Opened {
  QPointer<QWidget> window;
  std::shared_ptr<void> keep;  // what the window needs alive
  std::function<bool()> answered;
};

struct Row {
  const char* name;
  std::function<Opened(Told&)> open;
};

template <typename W>
Opened Keep(std::unique_ptr<W> window, std::function<bool()> answered) {
  QPointer<QWidget> held = window.get();
  return {held, std::shared_ptr<W>(std::move(window)), std::move(answered)};
}

bool Gone(const QPointer<QWidget>& window) { return !window || !window->isVisible(); }

const Row kRows[] = {
    {"Create a new binder",
     [](Told& told) {
       auto window = std::make_unique<QVNewBinderWindowController>([&told](const QString&) { ++told.done; });
       window->titleTextField()->setText("Plans");
       window->showModleWindow();
       QPointer<QWidget> held = window.get();
       // Put away, with nothing made of the name typed.
       return Keep(std::move(window), [held, &told] { return Gone(held) && told.done == 0; });
     }},
    {"Save to binder",
     [](Told&) {
       QVUploadFileWindowController::Services services;
       services.makePicker = EmptyPicker();
       QImage image(64, 48, QImage::Format_RGB32);
       image.fill(Qt::darkCyan);
       std::unique_ptr<QVUploadFileWindowController> window =
           QVUploadFileWindowController::initWithImage(image, std::move(services));
       window->show();
       QVUploadFileWindowController* shown = window.get();
       QPointer<QWidget> held = shown;
       // The picture is dropped with the window.
       return Keep(std::move(window), [held, shown] { return Gone(held) && shown->uploadImage().isNull(); });
     }},
    {"Upgrade failed!",
     [](Told&) {
       auto window = std::make_unique<QVManualUpgradeProgressWindowController>();
       window->showMessage("Upgrade failed!");
       window->enableCloseButton(true);
       window->stopIndicator();
       window->showWindowWithAnimation();
       QPointer<QWidget> held = window.get();
       return Keep(std::move(window), [held] { return Gone(held); });
     }},
    {"Upgrading, no close button",
     [](Told&) {
       auto window = std::make_unique<QVManualUpgradeProgressWindowController>();
       window->showWindowWithAnimation();
       QPointer<QWidget> held = window.get();
       return Keep(std::move(window), [held] { return held && held->isVisible(); });
     }},
    {"Preferences",
     [](Told& told) {
       static qvtest::UnlinkedPreferencesAgent agent;
       QVPreferencesWindowController::Parts parts;
       parts.agent = &agent;
       parts.currentUser = [] { return QVPreferencesWindowController::User{"Ada Lovelace", "ada@example.test", "ada"}; };
       parts.windowWillClose = [&told] { ++told.willClose; };
       auto window = std::make_unique<QVPreferencesWindowController>(std::move(parts));
       window->show();
       QPointer<QWidget> held = window.get();
       return Keep(std::move(window), [held, &told] { return Gone(held) && told.willClose == 1; });
     }},
    {"About",
     [](Told&) {
       // It deletes itself when closed.
       QPointer<QWidget> held = new QVAboutWindowController([](const QUrl&) {});
       held->show();
       return Opened{held, nullptr, [held] { return Gone(held); }};
     }},
    {"Binder picker window",
     [](Told& told) {
       auto window = std::make_unique<QVTopicSelectionWindowController>(
           std::make_unique<qvtest::FixedTopicSelectionSource>(QVTopicSelectionSource::Binders{}));
       window->setDelegate(&told);
       window->show();
       return Keep(std::move(window), [&told] { return told.cancelled == 1; });
     }},
    {"Upload local files",
     [](Told&) {
       QVUploadLocalWindowController::Services services;
       services.makePicker = EmptyPicker();
       auto window = std::make_unique<QVUploadLocalWindowController>(std::move(services));
       window->show();
       QPointer<QWidget> held = window.get();
       return Keep(std::move(window), [held] { return Gone(held); });
     }},
    {"Upload progress",
     [](Told& told) {
       auto window = std::make_unique<QVUploadProgressWindowController>(
           std::vector<std::shared_ptr<QVBinder>>{}, QString("Uploading plans.pdf"));
       window->setDelegate(&told);
       window->show();
       // The upload is cancelled, not left running behind a closed window.
       return Keep(std::move(window), [&told] { return told.cancelled == 1; });
     }},
    {"Log In",
     [](Told& told) {
       auto login = std::make_unique<QVUserStoryWindowController>(told,
                                                                  std::make_unique<qvfake::FakeUserStoryServices>());
       login->showWindow();
       // Its close ends the program, which is what the manager hears.
       QPointer<QWidget> window = login->window();
       return Opened{window, std::shared_ptr<QVUserStoryWindowController>(std::move(login)),
                     [&told] { return told.cancelled == 1; }};
     }},
    {"Ring window",
     [](Told& told) {
       auto window = std::make_unique<QVMeetRingWindowController>(QVNotificationUserInfoModel{"b1", "k1"}, &told,
                                                                  QVMeetRingParts{});
       window->showMeetRingWindow();
       return Keep(std::move(window), [&told] { return told.last == "dismiss k1"; });
     }},
};

// Counts the close events that reach a window, before its own handlers.
class CloseCount final : public QObject {
 public:
  explicit CloseCount(QWidget& window) : QObject(&window) { window.installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Close && event->spontaneous()) ++count;
    return false;
  }
};

TEST(WindowCancel, EscapeAndTheWindowManagersCloseAnswerAsTheButton) {
  ASSERT_TRUE(Desktop().ready()) << "no X server or window manager";
  qvtest::XvfbDesktop& desktop = Desktop().desktop();
  for (const Row& row : kRows) {
    for (const bool escape : {true, false}) {
      SCOPED_TRACE(std::string(row.name) + (escape ? ", Escape" : ", the window manager's close"));
      Told told;
      Opened opened = row.open(told);
      ASSERT_TRUE(opened.window);
      ASSERT_TRUE(qvtest::QtWaitForExposed(opened.window.data(), kWaitMs));
      if (escape) {
        QWidget* focus = opened.window->focusWidget();
        QTest::keyClick(focus ? focus : opened.window.data(), Qt::Key_Escape);
      } else {
        auto* closes = new CloseCount(*opened.window);
        desktop.CloseThroughWindowManager(opened.window->winId());
        ASSERT_TRUE(qvtest::QtWaitFor([&] { return !opened.window || closes->count > 0; }, kWaitMs))
            << "the close never came";
      }
      // What the button does may come a turn of the event loop later.
      EXPECT_TRUE(qvtest::QtWaitFor(opened.answered, kWaitMs));
      if (opened.window) opened.window->hide();
      QApplication::processEvents();
    }
  }
}

}  // namespace
