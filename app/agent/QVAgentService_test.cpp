// test-label: gui
// The set-up window's owner on the offscreen platform: the web window the
// user works in, even while a smaller window of the application is the active
// one (centred on that, the window's buttons could fall off the screen), and
// none when no web window shows.
#include "app/agent/QVAgentService.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QMainWindow>
#include <QWindow>

#include <gtest/gtest.h>

#include "app/agent/QVSetUpAgentWindowController.h"
#include "platform/services/MemorySettingsStore.h"
#include "platform/services/SecretStore.h"
#include "testing/QtTestApplication.h"

namespace {

const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new qvtest::QtTestApplication<QApplication>("QVAgentService_test"));

// Shows the window and waits until the application takes it as active.
bool Activate(QWidget& window) {
  window.show();
  window.activateWindow();
  const QDeadlineTimer deadline(10000);
  while (QApplication::activeWindow() != &window && !deadline.hasExpired()) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return QApplication::activeWindow() == &window;
}

class AgentService : public ::testing::Test {
 protected:
  QWindow* OwnerOfTheSetUpWindow() {
    service_.showSetUpWindow();
    QVSetUpAgentWindowController* window = service_.setUpWindow();
    return window && window->windowHandle() ? window->windowHandle()->transientParent() : nullptr;
  }

  MemorySettingsStore settings_;
  MemorySecretStore secrets_;
  QVAgentService service_{settings_, secrets_, "registration"};
};

TEST_F(AgentService, TheSetUpWindowBelongsToTheWebWindowNotToTheActiveSmallWindow) {
  QMainWindow web;
  web.resize(900, 600);
  web.show();
  QWidget popup(nullptr, Qt::Window);
  popup.resize(360, 220);
  ASSERT_TRUE(Activate(popup));
  EXPECT_EQ(OwnerOfTheSetUpWindow(), web.windowHandle());

  // Shown again, it replaces the first and keeps the owner.
  ASSERT_TRUE(Activate(web));
  EXPECT_EQ(OwnerOfTheSetUpWindow(), web.windowHandle());
}

TEST_F(AgentService, WithoutAWebWindowTheSetUpWindowHasNoOwner) {
  QWidget popup(nullptr, Qt::Window);
  ASSERT_TRUE(Activate(popup));
  EXPECT_EQ(OwnerOfTheSetUpWindow(), nullptr);
}

}  // namespace
