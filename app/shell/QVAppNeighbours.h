// What the application manager uses of the windows and services that other
// parts of the application build: the login window, the menu-bar item and its
// popup, file transfers, screen capture and the remote file agent. Each is an
// interface of the folder that implements it, the menu-bar item's here in
// shell/; tests give fakes. Main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/agent/QVRemoteAgentService.h"
#include "app/login/QVUserStoryWindow.h"
#include "app/record/QVScreenCapture.h"
#include "app/transfer/QVTransfers.h"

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
  // The popup at the item, as a click on it opens it; nothing while the
  // item is disabled or busy, or without a tray host.
  virtual void presentPopover() {}
};

