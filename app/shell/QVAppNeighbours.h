// What the application manager uses of the windows and services that other
// parts of the application build: the login window, the menu-bar item and its
// popup, file transfers, screen capture and the remote file agent. Each is
// an interface here; the parts that build them implement it, tests give
// fakes. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The login window (made anew for each sign-out).
class QVUserStoryWindow {
 public:
  virtual ~QVUserStoryWindow() = default;
  virtual void showWindow() = 0;
  virtual bool isVisible() const = 0;
  virtual void close() = 0;
};

// The menu-bar item and its popup's pages.
class QVStatusItem {
 public:
  virtual ~QVStatusItem() = default;
  // Off also hides the popover.
  virtual void setEnable(bool enable) = 0;
  virtual bool isEnable() const = 0;
  // The busy animation.
  virtual void startRefresh() = 0;
  virtual void stopRefresh() = 0;
  virtual bool isRefreshing() const = 0;
  // The image by name and, when not empty, a text beside it.
  virtual void updateText(const std::string& text, const std::string& image) = 0;
  virtual void hidePopover() = 0;
  // Another window of the application became key: the tray's popup closes,
  // as a menu does; a popup shown as a window of its own stays.
  virtual void otherWindowBecameKey() { hidePopover(); }
  // The popup: the timeline page rebuilt, the search page cleared, or both
  // pages and the search text cleared.
  virtual void reloadTimeline() = 0;
  virtual void cleanupSearch() = 0;
  virtual void cleanupPopup() = 0;
  // Binder invitations, through the timeline page's list.
  virtual void acceptBinder(const std::string& binderId) = 0;
  virtual void rejectBinder(const std::string& binderId) = 0;
  // The id of the first listed binder of that sequence.
  virtual std::optional<std::string> binderIdWithSequence(uint32_t sequence) const = 0;
  // Without a tray host nobody can click the item: the popup shows as a
  // window of its own (the login window instead while the item is disabled
  // and there is one). False, and nothing shown, while a tray shows the item.
  virtual bool presentWithoutTray() { return false; }
};

// One entry of the downloaded-file list.
struct QVDownloadRecord {
  std::string fileName;
  bool taskCompleted = true;
};

// Uploads, downloads and the downloaded-file list.
class QVTransfers {
 public:
  virtual ~QVTransfers() = default;
  virtual bool uploadIsRunning() const = 0;
  virtual void cancelAllUploadTasks() = 0;
  virtual bool downloadIsRunning() const = 0;
  virtual size_t downloadTaskCount() const = 0;
  // None when there is no list file.
  virtual std::optional<std::vector<QVDownloadRecord>> fetchFileList() const = 0;
  virtual void deleteFromFileListWithFileName(const std::string& name) = 0;
  virtual void deleteDownloadFileList() = 0;
  // The upload window, made on first use: choose files and upload them.
  virtual void uploadFile() = 0;
  virtual void showUploadWindowToFront() = 0;
};

// The screen-clip and the screen-recording manager.
class QVScreenCapture {
 public:
  virtual ~QVScreenCapture() = default;
  virtual void startCapture() = 0;
  virtual void startRecordScreen() = 0;
  // Ends any clip or recording in progress and closes their windows.
  virtual void reset() = 0;
  virtual void showUploadWindowsToFront() = 0;
};

// The remote file agent: its stored settings, its manager and its set-up
// window. Results of the manager are only logged by the caller.
class QVRemoteAgentService {
 public:
  virtual ~QVRemoteAgentService() = default;
  virtual std::string agentToken() const = 0;
  virtual std::string agentName() const = 0;
  virtual std::string passWord() const = 0;
  virtual void startAgent(const std::string& name, const std::string& passcode) = 0;
  virtual void unregisterAgent() = 0;
  // Forgets the stored name, access code, token and all-folders choice.
  virtual void clearAll() = 0;
  // A new set-up window in place of any earlier one, shown.
  virtual void showSetUpWindow() = 0;
  // Closes and drops the set-up window when there is one.
  virtual void closeSetUpWindow() = 0;
};
