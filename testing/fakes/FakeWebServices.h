// Fakes of what the web windows use: downloads, the plug-in check, desktop
// notifications and the desktop's openers, clipboard, alerts and file
// chooser. Each records what it was asked; answers are set by the test.
// Main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/web/QVWebServices.h"

namespace qvfake {

// A request only adds to requested. The fields running, listed and tasks do not follow from it or
// from each other, so a test that wants a consistent state sets each of them.
class FakeDownloads final : public QVDownLoadManager {
 public:
  void downloadFileWithURLRequest(const std::string& url) override { requested.push_back(url); }
  bool isRunning() const override { return running; }
  std::vector<QVDownloadTaskState> downloadTaskArray() const override { return tasks; }
  bool hasDownloadedFiles() const override { return listed; }

  std::vector<std::string> requested;
  bool running = false;
  bool listed = false;
  std::vector<QVDownloadTaskState> tasks;
};

// Completes at once with error, or holds the completion when hold is set.
class FakePluginCheck final : public QVMeetPluginUpgrade {
 public:
  void checkPluginUpgradeWithCompletion(std::function<void(const std::optional<std::string>&)> completion) override {
    // Counts held and completed checks alike.
    ++checks;
    if (hold) {
      // Only the latest completion is held. When the test runs it, the test passes the argument
      // itself; the error field plays no part.
      held = std::move(completion);
    } else {
      // Runs inside the call, so the caller hears the result before this method returns.
      completion(error);
    }
  }
  int checks = 0;
  bool hold = false;
  std::optional<std::string> error;
  std::function<void(const std::optional<std::string>&)> held;
};

class FakeWebNotifications final : public QVWebNotificationCenter {
 public:
  void createNotificationFromWeb(const std::string& message) override { messages.push_back(message); }
  std::vector<std::string> messages;
};

class FakeWebDesktop final : public QVWebDesktop {
 public:
  void openInBrowser(const std::string& url) override { browser.push_back(url); }
  void openMeetWithBrowser(const std::string& url) override { meetBrowser.push_back(url); }
  void openWithSystem(const std::string& url) override { system.push_back(url); }
  void copyText(const std::string& text) override { copied.push_back(text); }
  void showModleMessage(const std::string& message, const std::string& title) override {
    // Title "Save" with message "Done" is recorded as "Save: Done"; with an empty title it is just
    // "Done".
    messages.push_back(title.empty() ? message : title + ": " + message);
  }
  int64_t askModal(const std::string& message, const std::vector<std::string>& buttons) override {
    // Both lists grow together, so the same index in questions and questionButtons belongs to one
    // question. Every question gets the same answer until the test changes it.
    questions.push_back(message);
    questionButtons.push_back(buttons);
    return answer;
  }
  std::optional<std::vector<std::string>> runOpenPanel(bool multiple) override {
    panelMultiple.push_back(multiple);
    // No value until the test sets one, and then returned whatever multiple says, so a
    // single-choice request also gets several entries if chosen holds them.
    return chosen;
  }

  std::vector<std::string> browser, meetBrowser, system, copied, messages, questions;
  std::vector<std::vector<std::string>> questionButtons;
  std::vector<bool> panelMultiple;
  int64_t answer = 1000;
  std::optional<std::vector<std::string>> chosen;
};

// Owns the four fakes, while services() hands out plain pointers into this object. It must
// therefore outlive whatever uses them, and a copy of the set has fakes of its own that those
// pointers do not reach.
struct FakeWebServiceSet {
  FakeDownloads downloads;
  FakePluginCheck plugin;
  FakeWebNotifications notifications;
  FakeWebDesktop desktop;

  QVWebServices services() {
    QVWebServices set;
    set.downloads = &downloads;
    set.plugin = &plugin;
    set.notifications = &notifications;
    set.desktop = &desktop;
    return set;
  }
};

}  // namespace qvfake
