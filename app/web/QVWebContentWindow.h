// A web-application window as its owner sees it, and the owner as the window
// sees it. QVWebContentWindowController implements the window; the
// web-content manager the owner; tests give fakes. Main thread.
#pragma once

#include <optional>
#include <string>

#include "app/web/QVJSBridge.h"

class QVWebContentWindow {
 public:
  virtual ~QVWebContentWindow() = default;
  virtual QVWebMeetState& meetState() = 0;
  // The address of the page shown now.
  virtual std::string pageUrl() const = 0;
  virtual void showWindow() = 0;
  virtual void setShowToolbar(bool show) = 0;
  // A new page; the carried storage value is dropped.
  virtual void loadPageWithUrl(const std::string& url) = 0;
  // A new page that gets storage (when given) under "appstatus" after each
  // finished load.
  virtual void loadPageWithURLRequest(const std::string& url, const std::optional<std::string>& storage) = 0;
  // The page goes to url by script.
  virtual void redirectToUrl(const std::string& url) = 0;
  virtual void reload() = 0;
  // Closes the window; it reports its closing to the owner.
  virtual void close() = 0;
  virtual void orderOut() = 0;
  virtual bool isVisible() const = 0;
  virtual void makeKeyAndOrderFront() = 0;
  virtual void miniaturize() = 0;
  virtual void deminiaturize() = 0;
  virtual void hideDownloadFileListSegmentedControl() = 0;
};

// The owner of the windows; every call names the calling window.
class QVWebContentWindowControllerDelegate {
 public:
  virtual ~QVWebContentWindowControllerDelegate() = default;
  virtual void webContentWindowControllerMeetStatusChange(QVWebContentWindow& window, uint32_t status,
                                                          const std::string& sessionKey) = 0;
  virtual bool webContentWindowControllerShouldCloseWinodow(QVWebContentWindow& window) = 0;
  virtual void webContentWindowControllerWillCloseWinodow(QVWebContentWindow& window) = 0;
  virtual void webContentWindowControllerWillDidBecomeKey(QVWebContentWindow& window) = 0;
  virtual void webContentWindowControllerOpenMeetWindowWithRequest(QVWebContentWindow& window,
                                                                   const std::string& url,
                                                                   const std::optional<std::string>& storage) = 0;
  virtual void webContentWindowControllerStartOrJoinMeetWithUrl(QVWebContentWindow& window,
                                                                const std::string& url) = 0;
};

// The toolbar's actions, answered by the application manager.
class QVWebContentWindowControllerActionsDelegate {
 public:
  virtual ~QVWebContentWindowControllerActionsDelegate() = default;
  virtual void webContentWindowControllerUploadFile() = 0;
  virtual void webContentWindowControllerRecordScreen() = 0;
  virtual void webContentWindowControllerClipScreen() = 0;
};
