// The desktop's workspace: entries found in the XDG application folders,
// their programs and xdg-open looked up on PATH. Main thread.
#pragma once

#include "platform/services/DesktopWorkspace.h"

class XdgWorkspace final : public DesktopWorkspace {
 public:
  bool isAppInstalled(const std::string& desktopId) const override;
  bool openUrlWithApp(const std::string& url, const std::string& desktopId) override;
  bool openUrl(const std::string& url) override;
};
