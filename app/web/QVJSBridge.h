// The native side of the pages' bridge "QVNAtive": the messages a page posts
// (meeting reports, notifications, downloads, text copies, the plug-in) acted
// on for the window that shows the page, and the scripts the window runs in
// its page. Values go into scripts as JSON string literals, so no value ends
// a string. Main thread; the window and services must outlive the bridge.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/web/QVWebServices.h"

// The meeting state of a window, as its page reports it.
enum QVWebMeetStatus : uint32_t {
  QVWebMeetStatusNone = 0,
  QVWebMeetStatusStart = 1,
  QVWebMeetStatusJoin = 2,
  QVWebMeetStatusLeave = 3,
  QVWebMeetStatusEnd = 4,
  QVWebMeetStatusLeaveAsEnded = 5,
};

struct QVWebMeetState {
  bool isInMeet = false;
  uint32_t meetStatus = QVWebMeetStatusNone;
  std::string sessionKey;  // empty outside a meeting
};

class QVJSBridge {
 public:
  static constexpr char kName[] = "QVNAtive";
  static constexpr char kStorageKey[] = "appstatus";
  // Log lines show this much of a message.
  static constexpr size_t kLoggedLength = 30;

  // The window a bridge serves.
  class Window {
   public:
    virtual ~Window() = default;
    virtual QVWebMeetState& meetState() = 0;
    // Tells the window's owner.
    virtual void reportMeetStatus(uint32_t status, const std::string& sessionKey) = 0;
    virtual void showDownloadFileListSegmentedControl() = 0;
    virtual void reloadPage() = 0;
  };

  QVJSBridge(Window& window, const QVWebServices& services) : window_(window), services_(services) {}

  // A message that a page posted. fromServerPage: the main frame of a page
  // of the server's origin sent it; any other sender is logged and dropped.
  void jsPostMessage(const std::string& message, bool fromServerPage);
  // The plug-in check; the page reloads after it, error or not.
  void checkMeetPluginWhileJoinAudio();

  // ---- scripts the window runs in its page ----
  // Run at document start in the main frame: gives the page
  // window.webkit.messageHandlers.QVNAtive.postMessage, queuing messages
  // until the channel (whose library script is webChannelLibrary) is up.
  static std::string documentStartScript(const std::string& webChannelLibrary);
  // After each finished load: window.postMessage posts to the bridge.
  static std::string postMessageScript();
  static std::string storageWriteScript(const std::string& value);
  static std::string storageReadScript();
  static std::string redirectScript(const std::string& url);
  // "show" or "hide" as the page's AgentWindowVisibility event.
  static std::string visibilityScript(bool shown);
  // text as a JSON string literal.
  static std::string jsStringLiteral(const std::string& text);
  // The first kLoggedLength bytes of a message.
  static std::string loggable(const std::string& message);

 private:
  void setMeetStatus(uint32_t status, const std::string& sessionKey);

  Window& window_;
  QVWebServices services_;
  // Expires with the bridge: a plug-in check that ends later finds it gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
