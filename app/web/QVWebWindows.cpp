#include "app/web/QVWebWindows.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <functional>

#include "app/config/QVAppPaths.h"
#include "base/QvTracerClient.h"

// The entry point of web windows built into the program itself (tests): weak,
// so that the application, built without them, sees none and opens the module.
extern "C" QVWebWindows* QvWebWindows() __attribute__((weak));

namespace {

using Entry = QVWebWindows* (*)();
using CookieChange = std::function<void(QVCookieStore&)>;

QVWebWindows* gOpened = nullptr;

std::vector<CookieChange>& CookieChangesWaiting() {
  static std::vector<CookieChange> changes;
  return changes;
}

// Now when the module is open, else once it is.
void ApplyCookieChange(CookieChange change) {
  if (gOpened) {
    change(gOpened->cookieStore());
  } else {
    CookieChangesWaiting().push_back(std::move(change));
  }
}

// While alive, Qt's report that the shared OpenGL contexts were asked for
// after the application started is dropped, since the web engine starts late
// on purpose; other messages go where they went.
class LateShareContextReports {
 public:
  LateShareContextReports() { previous_ = qInstallMessageHandler(&Filter); }
  ~LateShareContextReports() { qInstallMessageHandler(previous_); }
  LateShareContextReports(const LateShareContextReports&) = delete;
  LateShareContextReports& operator=(const LateShareContextReports&) = delete;

 private:
  static void Filter(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith("Attribute Qt::AA_ShareOpenGLContexts must be set before")) return;
    if (previous_) previous_(type, context, message);
  }
  static inline QtMessageHandler previous_ = nullptr;
};

Entry OpenModule() {
  // Asked for before the engine loads, which then expects its shared OpenGL
  // context from its own start-up (QtWebEngineCore::initialize, run by the
  // entry point) and not from the QApplication's constructor, where it runs
  // when the engine is linked into the program.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  const std::string path = QVWebWindows::modulePath();
  // Never closed: its windows and the engine's threads live until the process
  // ends.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!library) {
    QV_LOG_ERROR("web windows library %s: %s", path.c_str(), dlerror());
    return nullptr;
  }
  QV_LOG_INFO("web windows library %s", path.c_str());
  return reinterpret_cast<Entry>(dlsym(library, QVWebWindows::kEntryPoint));
}

// The cookies changed before the module opened, in their order.
class DeferredCookies final : public QVCookieStore {
 public:
  void setCookie(const QVSessionCookie& cookie) override {
    ApplyCookieChange([cookie](QVCookieStore& store) { store.setCookie(cookie); });
  }
  void deleteCookie(const std::string& name, const std::string& domain, const std::string& path) override {
    ApplyCookieChange([name, domain, path](QVCookieStore& store) { store.deleteCookie(name, domain, path); });
  }
  void clearSession() override {
    ApplyCookieChange([](QVCookieStore& store) { store.clearSession(); });
  }
};

}  // namespace

std::string QVWebWindows::modulePath() {
  return QVAppPaths::clientFolder() + "/" + kLibraryName;
}

QVWebWindows* QVWebWindows::shared() {
  static QVWebWindows* const windows = [] {
    const LateShareContextReports late;
    const Entry entry = QvWebWindows ? &QvWebWindows : OpenModule();
    QVWebWindows* made = entry ? entry() : nullptr;
    if (!made) {
      QV_LOG_ERROR("no web windows");
      return made;
    }
    gOpened = made;
    std::vector<CookieChange> waiting;
    waiting.swap(CookieChangesWaiting());
    for (const CookieChange& change : waiting) change(made->cookieStore());
    return made;
  }();
  return windows;
}

bool QVWebWindows::opened() { return gOpened != nullptr; }

QVCookieStore& QVWebWindows::cookies() {
  static DeferredCookies cookies;
  return cookies;
}
