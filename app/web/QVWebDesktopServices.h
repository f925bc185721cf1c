// The web windows' system services on the desktop: links through the
// desktop's workspace, the clipboard, modal alerts and the file chooser.
// Main thread.
#pragma once

#include "app/web/QVWebServices.h"

class QVWebDesktopServices final : public QVWebDesktop {
 public:
  void openInBrowser(const std::string& url) override;
  void openMeetWithBrowser(const std::string& url) override;
  void openWithSystem(const std::string& url) override;
  void copyText(const std::string& text) override;
  void showModleMessage(const std::string& message, const std::string& title) override;
  int64_t askModal(const std::string& message, const std::vector<std::string>& buttons) override;
  std::optional<std::vector<std::string>> runOpenPanel(bool allowsMultipleSelection) override;
};
