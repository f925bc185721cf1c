// The web windows on the web engine: the entry point of the web windows'
// module (see QVWebWindows.h), and of programs built with them inside.
#include <memory>

#include "app/web/QVSSOLoginWindowController.h"
#include "app/web/QVWebContentWindowController.h"
#include "app/web/QVWebEngineCookieStore.h"
#include "app/web/QVWebWindows.h"

namespace QtWebEngineCore {
// The engine's start-up: the OpenGL context its pages share with the windows.
// Exported, but declared only in the engine's private headers.
void initialize();
}  // namespace QtWebEngineCore

namespace {

class QVWebEngineWindows final : public QVWebWindows {
 public:
  std::shared_ptr<QVWebContentWindow> makeContentWindow(QVWebContentWindowControllerDelegate& owner,
                                                        QVWebContentWindowControllerActionsDelegate* actions,
                                                        const QVWebServices& services) override {
    // Deleted later: a window leaves its owner's list from inside its own
    // close event.
    return std::shared_ptr<QVWebContentWindowController>(
        new QVWebContentWindowController(owner, actions, services),
        [](QVWebContentWindowController* window) { window->deleteLater(); });
  }
  void replaceSSOLogin(QPointer<QWidget>& current, QWidget* parent, QAbstractNetworkCache* urlCache,
                       QVSSOLoginWindowControllerDelegate* delegate) override {
    QPointer<QVSSOLoginWindowController> window = static_cast<QVSSOLoginWindowController*>(current.data());
    QVSSOLoginWindowController::replace(window, parent, urlCache, delegate);
    current = window.data();
  }
  QVCookieStore& cookieStore() override { return cookies_; }

 private:
  QVWebEngineCookieStore cookies_;
};

}  // namespace

extern "C" QVWebWindows* QvWebWindows() {
  // Lives until the process ends, as the module does.
  static QVWebWindows* const windows = [] {
    // Loaded after the QApplication, the engine has not started yet: its
    // schemes are still open to registration.
    QVSSOLoginWindowController::registerAnswerScheme();
    QtWebEngineCore::initialize();
    return new QVWebEngineWindows;
  }();
  return windows;
}
