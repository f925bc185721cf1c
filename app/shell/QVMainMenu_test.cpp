// test-label: gui
// The main menu on the offscreen Qt platform: its titles without a "menu"
// string table, the items enabled in each user state, its own actions
// reaching the application manager, the Edit items acting on the focused
// field and the Window items on the application's windows; its shortcuts
// working in any window of the application, Quit also while nobody is
// signed in, and not in a dialog.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include "app/shell/QVAppManager.h"
#include "app/shell/QVMainMenu.h"
#include "testing/QtWaitFor.h"
#include "testing/fakes/FakeAppParts.h"

namespace {

using qvfake::CallLog;
using qvfake::FakeAppParts;

class MainMenuApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "QVMainMenu_test";
    static char* argv[] = {name, nullptr};
    application_ = new QApplication(argc, argv);
  }

 private:
  QApplication* application_ = nullptr;
};
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new MainMenuApplication);

class QVMainMenuTest : public ::testing::Test {
 protected:
  FakeAppParts fakes_;
  QVAppManager manager_{fakes_.parts()};
  QVMainMenu menu_{manager_, [this] { return fakes_.core.userState; }};
};

TEST_F(QVMainMenuTest, TitlesWithoutAMenuTable) {
  const std::pair<QVMainMenu::Item, const char*> titles[] = {
      {QVMainMenu::kAbout, "About Quorvel"},
      {QVMainMenu::kHide, "Hide Quorvel"},
      {QVMainMenu::kQuit, "Quit Quorvel"},
      {QVMainMenu::kCheckUpdates, "Check for Updates\u2026"},
      {QVMainMenu::kUploadFile, "Upload File..."},
      {QVMainMenu::kRecordScreen, "Record Screen Clip..."},
      {QVMainMenu::kMeet, "Meet..."},  // the organisation's word, here none
      {QVMainMenu::kFind, "Find\u2026"},
      {QVMainMenu::kMainWindow, "Main Window"},
      {QVMainMenu::kLogout, "Log Out"},
  };
  for (const auto& [item, title] : titles) EXPECT_EQ(menu_.item(item)->text().toStdString(), title);
  EXPECT_EQ(menu_.menuTitle(QVMainMenu::kFirstMenu).toStdString(), "Quorvel");
  EXPECT_EQ(menu_.menuTitle(QVMainMenu::kFileMenu).toStdString(), "File");
  EXPECT_EQ(menu_.menuTitle(QVMainMenu::kWindowMenu).toStdString(), "Window");
  EXPECT_FALSE(menu_.item(QVMainMenu::kServerSetting)->isVisible());
  // Nothing here can hide other programs' windows.
  EXPECT_FALSE(menu_.item(QVMainMenu::kHideOthers)->isVisible());
  QMenuBar bar;
  menu_.populate(&bar);
  ASSERT_EQ(bar.actions().size(), 4);
  EXPECT_EQ(bar.actions()[1]->text().toStdString(), "File");
  EXPECT_EQ(bar.actions()[1]->menu()->actions().size(), 5);
}

TEST_F(QVMainMenuTest, EnabledItemsPerState) {
  const QVMainMenu::Item onlineOnly[] = {QVMainMenu::kPreference,   QVMainMenu::kLogout,
                                         QVMainMenu::kUploadFile,   QVMainMenu::kCaptureScreen,
                                         QVMainMenu::kRecordScreen, QVMainMenu::kMeet};
  const QVMainMenu::Item always[] = {QVMainMenu::kAbout, QVMainMenu::kCheckUpdates, QVMainMenu::kMainWindow};
  QMenuBar bar;
  menu_.populate(&bar);
  for (const uint64_t state : {0, 1, 2}) {
    fakes_.core.userState = state;
    // Validated as the menu opens.
    emit bar.actions()[0]->menu()->aboutToShow();
    for (const auto item : onlineOnly)
      EXPECT_EQ(menu_.item(item)->isEnabled(), state == 2) << item << " in " << state;
    for (const auto item : always) EXPECT_TRUE(menu_.item(item)->isEnabled()) << item << " in " << state;
    // Hidden, so its action reads as disabled; the rule still tells.
    EXPECT_EQ(QVMainMenu::validateMenuItem(QVMainMenu::kServerSetting, state), state == 0);
  }
}

TEST_F(QVMainMenuTest, ActionsReachTheManager) {
  fakes_.core.userState = 2;
  const std::pair<QVMainMenu::Item, CallLog> cases[] = {
      {QVMainMenu::kAbout, {"shell.showAboutWindow"}},
      {QVMainMenu::kPreference, {"shell.showPreferences"}},
      {QVMainMenu::kCheckUpdates, {"shell.startManualUprgade"}},
      {QVMainMenu::kUploadFile, {"transfers.uploadFile"}},
      {QVMainMenu::kCaptureScreen, {"capture.startCapture"}},
      {QVMainMenu::kRecordScreen, {"capture.startRecordScreen"}},
      {QVMainMenu::kMeet, {"web.startMeet"}},
      {QVMainMenu::kQuit, {"shell.terminate"}},
  };
  for (const auto& [item, calls] : cases) {
    menu_.item(item)->setEnabled(true);
    menu_.item(item)->trigger();
    EXPECT_EQ(fakes_.Take(), calls) << item;
  }
}

TEST_F(QVMainMenuTest, EditItemsActOnTheFocusedField) {
  QLineEdit field("quorvel");
  field.show();
  QApplication::setActiveWindow(&field);
  field.setFocus();
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return QApplication::focusWidget() == &field; }));
  const struct {
    QVMainMenu::Item item;
    const char* text;
  } steps[] = {
      {QVMainMenu::kSelectAll, "quorvel"}, {QVMainMenu::kCut, ""},     {QVMainMenu::kPaste, "quorvel"},
      {QVMainMenu::kPaste, "quorvelquorvel"}, {QVMainMenu::kUndo, "quorvel"}, {QVMainMenu::kRedo, "quorvelquorvel"},
  };
  for (const auto& step : steps) {
    menu_.item(step.item)->trigger();
    EXPECT_EQ(field.text().toStdString(), step.text) << step.item;
  }
}

TEST_F(QVMainMenuTest, HideAndShowAllTheWindows) {
  QWidget first;
  QWidget second;
  first.show();
  second.show();
  menu_.item(QVMainMenu::kHide)->trigger();
  EXPECT_FALSE(first.isVisible());
  EXPECT_FALSE(second.isVisible());
  menu_.item(QVMainMenu::kShowAll)->trigger();
  EXPECT_TRUE(first.isVisible());
  EXPECT_TRUE(second.isVisible());
}

// A window that has no menu of its own (the login window, a web window):
// Ctrl+Q asks to quit, signed out too, and Ctrl+W closes it, typed in its
// focused field; a dialog keeps its keys.
TEST_F(QVMainMenuTest, ShortcutsWorkInEveryWindowButDialogs) {
  const auto focusedField = [](QWidget& window) {
    auto* field = new QLineEdit(&window);
    (new QVBoxLayout(&window))->addWidget(field);
    window.show();
    QApplication::setActiveWindow(&window);
    field->setFocus();
    EXPECT_TRUE(qvtest::QtWaitFor([field] { return QApplication::focusWidget() == field; }));
    return field;
  };
  for (const uint64_t state : {0, 2}) {
    fakes_.core.userState = state;
    QWidget window;
    QLineEdit* field = focusedField(window);
    QTest::keyClick(field, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(fakes_.Take(), CallLog{"shell.terminate"}) << state;
    QTest::keyClick(field, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window.isVisible()) << state;
  }
  QDialog dialog;
  QLineEdit* field = focusedField(dialog);
  QTest::keyClick(field, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(fakes_.Take(), CallLog{});
  EXPECT_TRUE(dialog.isVisible());
}

}  // namespace
