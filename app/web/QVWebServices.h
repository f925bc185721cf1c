// What the web windows use of other parts of the application: the download
// manager and downloaded-file list of the file-transfer interface, the meeting
// plug-in check, the desktop notification centre, the system's openers and
// the clipboard. Each part implements its interface; tests give fakes. Main
// thread; every service must outlive the windows.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The state of one download.
struct QVDownloadTaskState {
  bool taskCompleted = false;
  int64_t fileTotalSize = 0;
  int64_t fileDownloadedSize = 0;
};

// The download manager and the list of downloaded files. Its changes are
// posted on the model's notification centre as kNotification with an int
// status (kStatus...).
class QVDownLoadManager {
 public:
  static constexpr char kNotification[] = "QVDownLoadManagerNotification";
  static constexpr int kStatusStarted = 0;  // a download started while none ran
  static constexpr int kStatusProgress = 1;
  static constexpr int kStatusCancelled = 2;
  static constexpr int kStatusFinished = 3;

  virtual ~QVDownLoadManager() = default;
  // Downloads url unless an unfinished task downloads it already.
  virtual void downloadFileWithURLRequest(const std::string& url) = 0;
  virtual bool isRunning() const = 0;
  // Newest first; finished and cancelled tasks are gone.
  virtual std::vector<QVDownloadTaskState> downloadTaskArray() const = 0;
  // The list of downloaded files holds a name.
  virtual bool hasDownloadedFiles() const = 0;
};

// The meeting plug-in check; the completion gets the error's text, or none.
class QVMeetPluginUpgrade {
 public:
  virtual ~QVMeetPluginUpgrade() = default;
  virtual void checkPluginUpgradeWithCompletion(std::function<void(const std::optional<std::string>& error)>) = 0;
};

// The desktop notification centre.
class QVWebNotificationCenter {
 public:
  virtual ~QVWebNotificationCenter() = default;
  // A page's notification request, the message text whole.
  virtual void createNotificationFromWeb(const std::string& message) = 0;
};

// The system around the windows.
class QVWebDesktop {
 public:
  virtual ~QVWebDesktop() = default;
  // The default browser (http and https).
  virtual void openInBrowser(const std::string& url) = 0;
  // A meeting link: a browser that runs meetings.
  virtual void openMeetWithBrowser(const std::string& url) = 0;
  // The system's handler of the link (mailto).
  virtual void openWithSystem(const std::string& url) = 0;
  virtual void copyText(const std::string& text) = 0;
  // A modal message with one OK button.
  virtual void showModleMessage(const std::string& message, const std::string& title) = 0;
  // A modal question; the first button answers 1000.
  virtual int64_t askModal(const std::string& message, const std::vector<std::string>& buttons) = 0;
  // The open panel of a page's file chooser (files and folders); none when
  // the user cancelled.
  virtual std::optional<std::vector<std::string>> runOpenPanel(bool allowsMultipleSelection) = 0;
};

class QWidget;

struct QVWebServices {
  QVDownLoadManager* downloads = nullptr;
  QVMeetPluginUpgrade* plugin = nullptr;
  QVWebNotificationCenter* notifications = nullptr;
  QVWebDesktop* desktop = nullptr;
  // The downloaded-file list's view for a downloads popover; it calls
  // didRemoveAllList after the user cleared the list.
  std::function<QWidget*(QWidget* parent, std::function<void()> didRemoveAllList)> makeDownloadFileList;
  // Empties the application's URL cache (the window's set-up does).
  std::function<void()> removeAllCachedResponses;
  // Runs work once the meeting plug-in check has ended (at once without a
  // check), a failed check's error shown first. The check may end after its
  // caller has gone: nothing happens unless alive() still holds.
  void afterPluginCheck(std::function<bool()> alive, std::function<void()> work) const;
};
