// What the entry point builds: the application's parts on the desktop's own
// services (settings in QSettings, hot keys grabbed on the X display, the
// web windows' cookie store) with the web windows, set up from the
// environment (see main.cpp). Main thread, after the QApplication and the
// main loop.
#pragma once

#include <typeindex>
#include <vector>

#include "app/desktop/QVXcbHotKeyRegistry.h"
#include "app/shell/QVAppAssembly.h"
#include "app/shell/QVWebApplication.h"
#include "platform/services/QtSettingsStore.h"

class QVProductionAssembly {
 public:
  QVProductionAssembly();
  // The web windows close before the parts they report to.
  ~QVProductionAssembly();
  QVProductionAssembly(const QVProductionAssembly&) = delete;
  QVProductionAssembly& operator=(const QVProductionAssembly&) = delete;

  QVAppAssembly& app() { return app_; }
  QVWebApplication& web() { return web_; }
  // The application's end: the core writes its cache and goes, the web
  // windows close.
  void terminate();
  // The platform seams of the application as it runs.
  std::vector<QVAppAssembly::Seam> seams() { return app_.seams(); }

 private:
  QtSettingsStore settings_;
  QVXcbHotKeyRegistry keyGrabs_;
  QVAppAssembly app_;
  QVWebApplication web_;
};
