// What the web windows' module (libqvwebwindows.so) gives the application:
// the web-application windows, the single-sign-on window and the web
// profile's cookie store. The module holds everything that uses the web
// engine, whose libraries take about half a second to load (their
// relocations) and start a shared OpenGL context: neither the login window
// nor an idle client without web windows needs them, so the module is opened
// for the first web window, from the client's folder (QVAppPaths). Its code
// is the program's own and calls into the program, which exports its symbols
// for it. Main thread, after the QApplication.
#pragma once

#include <QPointer>
#include <memory>
#include <string>

#include "app/http/QVSessionCookies.h"
#include "app/web/QVWebContentWindow.h"
#include "app/web/QVWebServices.h"

class QAbstractNetworkCache;
class QVSSOLoginWindowController;
class QVSSOLoginWindowControllerDelegate;
class QWidget;

class QVWebWindows {
 public:
  // The module's entry point: the web windows it makes, alive until the
  // process ends.
  static constexpr char kEntryPoint[] = "QvWebWindows";
  static constexpr char kLibraryName[] = "libqvwebwindows.so";

  virtual ~QVWebWindows() = default;
  // A new hidden web-application window of owner, deleted later when it is
  // let go.
  virtual std::shared_ptr<QVWebContentWindow> makeContentWindow(QVWebContentWindowControllerDelegate& owner,
                                                                QVWebContentWindowControllerActionsDelegate* actions,
                                                                const QVWebServices& services) = 0;
  // A new single-sign-on window, shown, in place of current (closed without
  // telling anybody, then deleted); see QVSSOLoginWindowController. The
  // application knows it only as a window: its type is the module's.
  virtual void replaceSSOLogin(QPointer<QWidget>& current, QWidget* parent,
                               QAbstractNetworkCache* urlCache, QVSSOLoginWindowControllerDelegate* delegate) = 0;
  // The cookie store of the pages' profile.
  virtual QVCookieStore& cookieStore() = 0;

  // Where the module is opened from: the client's folder (QVAppPaths).
  static std::string modulePath();
  // The module's windows, the module opened on the first call; null (logged)
  // when it cannot be opened. A program built with the web windows inside
  // (a test) uses its own.
  static QVWebWindows* shared();
  // True once shared() has opened the module.
  static bool opened();
  // The pages' cookie store as the application keeps it: changes made before
  // the module is opened wait, in their order, and reach its store when it
  // is; later ones go straight there.
  static QVCookieStore& cookies();
};
