// The menu-bar item's image and text, and the unread badge and tray tooltip
// for unread counts.
#include <gtest/gtest.h>

#include "app/shell/QVStatusItemTexts.h"

namespace {

TEST(QVStatusItemBadge, CountsAndMeetings) {
  using Logo = QVStatusItemTexts::Logo;
  const struct {
    int64_t count;
    std::optional<std::string> badge;
    std::string toolTip;
  } cases[] = {
      {0, std::nullopt, "Quorvel"},  {1, "1", "Quorvel (1)"},        {99, "99", "Quorvel (99)"},
      {100, "99+", "Quorvel (99+)"}, {5000, "99+", "Quorvel (99+)"}, {-1, std::nullopt, "Quorvel"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QVStatusItemTexts::badgeLabel(c.count), c.badge) << c.count;
    EXPECT_EQ(QVStatusItemTexts::trayToolTip("Quorvel", c.count), c.toolTip) << c.count;
    EXPECT_EQ(QVStatusItemTexts::menuLogo(c.count, false),
              (Logo{"status_logo_blackTemplate", c.badge.value_or("")}))
        << c.count;
    EXPECT_EQ(QVStatusItemTexts::menuLogo(c.count, true), (Logo{"status_logo_yellow", ""})) << c.count;
  }
}

TEST(QVStatusItemBadge, RefreshFramesAndWidths) {
  // From the first frame of a run: 1 ... 11, then 0 and 1 again.
  std::vector<int> frames;
  int frame = 0;
  for (int tick = 0; tick < 13; ++tick) frames.push_back(frame = QVStatusItemTexts::nextRefreshFrame(frame));
  EXPECT_EQ(frames, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 1}));

  using Widths = QVStatusItemTexts::Widths;
  const struct {
    bool hasText;
    double textWidth;
    double itemWidth;
    Widths widths;
  } cases[] = {
      {true, 9, 22, {31, 23}},       // one character: 22 + w wide in a slot of w + 14
      {true, 30.5, 31, {52.5, 44.5}},
      {false, 0, 31, {31, 22}},      // no text: the slot is 22, the item keeps its width
      {false, 40, 22, {22, 22}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QVStatusItemTexts::widthsForText(c.hasText, c.textWidth, c.itemWidth), c.widths) << c.textWidth;
  }
}

}  // namespace
