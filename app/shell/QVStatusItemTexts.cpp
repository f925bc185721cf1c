/*
 * The badge, the menu logo and the tooltip share one rule for an unread count, badgeLabel, so
 * their texts agree outside a meeting.
 */
#include "app/shell/QVStatusItemTexts.h"

std::optional<std::string> QVStatusItemTexts::badgeLabel(int64_t unreadCount) {
  if (unreadCount <= 0) return std::nullopt;
  if (unreadCount >= 100) return std::string("99+");
  return std::to_string(unreadCount);
}

QVStatusItemTexts::Logo QVStatusItemTexts::menuLogo(int64_t unreadCount, bool inMeet) {
  if (inMeet) return Logo{kInMeetImage, std::string()};
  // A count of 0 or less becomes an empty text here.
  return Logo{kNormalImage, badgeLabel(unreadCount).value_or(std::string())};
}

std::string QVStatusItemTexts::trayToolTip(const std::string& appName, int64_t unreadCount) {
  const std::optional<std::string> badge = badgeLabel(unreadCount);
  return badge ? appName + " (" + *badge + ")" : appName;
}

QVStatusItemTexts::Widths QVStatusItemTexts::widthsForText(bool hasText, double textWidth, double itemWidth) {
  if (!hasText) return Widths{itemWidth, kIconWidth};
  // A text 30.5 wide gives 52.5 and 44.5.
  return Widths{kIconWidth + textWidth, textWidth + 14};
}
