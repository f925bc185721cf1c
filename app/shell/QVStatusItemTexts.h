// What the menu-bar item and the unread badge show for an unread count, with
// the tray's tooltip standing in for a dock badge. No state; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class QVStatusItemTexts {
 public:
  static constexpr char kNormalImage[] = "status_logo_blackTemplate";
  static constexpr char kAlternateImage[] = "status_logo_white";
  static constexpr char kDisabledImage[] = "status_logo_grey";
  static constexpr char kReminderImage[] = "notification_indicator";
  static constexpr char kInMeetImage[] = "status_logo_yellow";

  struct Logo {
    std::string image;
    std::string text;  // empty: the image alone
    bool operator==(const Logo&) const = default;
  };
  // In a meeting the yellow image alone; else the normal image with the
  // count's text.
  static Logo menuLogo(int64_t unreadCount, bool inMeet);
  // "1" to "99", "99+" above; none (no badge) for 0 or less.
  static std::optional<std::string> badgeLabel(int64_t unreadCount);
  // The tray's tooltip: the application's name, and the badge when there is one.
  static std::string trayToolTip(const std::string& appName, int64_t unreadCount);
};
