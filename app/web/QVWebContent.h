// What the application manager uses of the web-application windows, which
// web/ builds; tests give fakes. Main thread.
#pragma once

#include <cstdint>
#include <string>

// The owner of the web-application windows.
class QVWebContent {
 public:
  virtual ~QVWebContent() = default;
  virtual void openTimeline() = 0;
  virtual void startMeet() = 0;
  virtual void openBoard(const std::string& binderId) = 0;
  virtual void openToDo(const std::string& binderId, int64_t sequence) = 0;
  virtual void openPage(const std::string& binderId, int64_t sequence) = 0;
  virtual void openFeed(const std::string& binderId, int64_t sequence) = 0;
  virtual void openTeam(const std::string& teamId) = 0;
  virtual void startChatWithEmail(const std::string& email) = 0;
  virtual void startMeetWithEmail(const std::string& email) = 0;
  virtual void joinMeetWithSessionKey(const std::string& sessionKey) = 0;
  // A meeting runs in one of the windows.
  virtual bool isBingInMeet() const = 0;
  virtual void closeAllWindow() = 0;
  virtual void showContentWindows() = 0;
  virtual void hideDownloadFileListSegmentedControl() = 0;
};
