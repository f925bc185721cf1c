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

  // The refresh animation's frame after `frame`: 1, 2, ..., 11, then 0 again.
  static int nextRefreshFrame(int frame) { return frame <= 10 ? frame + 1 : 0; }

  static constexpr double kIconWidth = 22;
  struct Widths {
    double item;    // the icon with its text
    double length;  // the slot the tray gives the item
    bool operator==(const Widths&) const = default;
  };
  // For a text that needs textWidth: the item 22 + w wide in a slot of
  // w + 14 (the text starts over the icon's right edge). Without a text the
  // slot is 22 and the item keeps its width.
  static Widths widthsForText(bool hasText, double textWidth, double itemWidth);
};
