// test-label: gui
// Group pictures: placements for one to five members (sizes, corners,
// borders and depth of the two-member overlap), the online dot on each
// picture's rim, default pictures for members without one, and the painted
// result on the offscreen platform.
#include <QApplication>
#include <QPainter>

#include <gtest/gtest.h>

#include <set>

#include "app/uikit/GLGroupChatPicView.h"
#include "app/uikit/QVAvatarImages.h"
#include "testing/QtTestApplication.h"

namespace {

const auto* const kApplication = ::testing::AddGlobalTestEnvironment(
    new qvtest::QtTestApplication<QApplication>("GLGroupChatPicView_test"));

QImage Filled(const QColor& color) {
  QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
  image.fill(color);
  return image;
}

TEST(KitGroupPictureLayout, FramesByMemberCount) {
  const QSizeF size(40, 44);
  const struct {
    size_t count;
    std::vector<QRectF> frames;
  } cases[] = {
      {0, {}},
      {1, {{0, 0, 40, 40}}},
      {2, {{0, 16, 28, 28}, {12, 0, 28, 28}}},
      {3, {{10, 1.5, 20, 20}, {0, 22.5, 20, 20}, {20, 22.5, 20, 20}}},
      {4, {{0, 0, 20, 20}, {20, 0, 20, 20}, {0, 24, 20, 20}, {20, 24, 20, 20}}},
      {5, {{0, 0, 20, 20}, {20, 0, 20, 20}, {0, 24, 20, 20}, {20, 24, 20, 20}}},
  };
  for (const auto& c : cases) {
    const auto placed = GLGroupChatPicView::layout(c.count, size, 0);
    ASSERT_EQ(placed.size(), c.frames.size()) << c.count;
    for (size_t i = 0; i < placed.size(); ++i) EXPECT_EQ(placed[i].frame, c.frames[i]) << c.count << "/" << i;
  }
  // A width that is not whole: sides rounded down.
  EXPECT_EQ(GLGroupChatPicView::layout(2, {41.9, 41.9}, 0)[0].frame.width(), 29);
}

TEST(KitGroupPictureLayout, TwoMembersOverlapWithTheFrontBorderWider) {
  const struct {
    double border;
    double front, back;
  } cases[] = {{1, 1.5, 0.5}, {0.5, 1, 0}, {2, 2.5, 1.5}};
  for (const auto& c : cases) {
    const auto placed = GLGroupChatPicView::layout(2, {40, 40}, c.border);
    EXPECT_EQ(placed[0].borderWidth, c.front);
    EXPECT_EQ(placed[0].depth, 1);
    EXPECT_EQ(placed[1].borderWidth, c.back);
    EXPECT_EQ(placed[1].depth, 0);
  }
  for (const auto& p : GLGroupChatPicView::layout(4, {40, 40}, 1)) {
    EXPECT_EQ(p.borderWidth, 1);
    EXPECT_EQ(p.depth, 0);
  }
}

TEST(KitGroupPictureLayout, PresenceDotOnTheLowerRightRim) {
  const QRectF dot = GLGroupChatPicView::presenceFrame(QRectF(0, 0, 40, 40), 0);
  EXPECT_NEAR(dot.width(), 40 * 0.5 - 40 * 0.4 * 0.70710677, 1e-5);  // about 0.2172 of the side
  EXPECT_NEAR(dot.x(), 20 + 0.28925 * 40, 1e-3);
  EXPECT_NEAR(dot.y(), 20 + 0.28925 * 40, 1e-3);
  // The border moves it up and left by its width.
  const QRectF bordered = GLGroupChatPicView::presenceFrame(QRectF(10, 1.5, 20, 20), 1.5);
  EXPECT_NEAR(bordered.x(), 20 + 0.28925 * 20 - 1.5, 1e-3);
  EXPECT_NEAR(bordered.y(), 11.5 + 0.28925 * 20 - 1.5, 1e-3);
}

TEST(KitGroupPictureView, MembersPicturesAndDots) {
  GLGroupChatPicView view;
  view.resize(40, 40);
  view.addImage(Filled(Qt::red), "AB", true);
  view.addImage(QImage(), "CD", false);
  EXPECT_EQ(view.images().size(), 2u);
  EXPECT_EQ(view.images()[1], QVAvatarImages::imageNamed("user_default_avatar"));
  EXPECT_EQ(view.presences(), (std::vector<bool>{true, false}));
  view.updateLayout();
  ASSERT_EQ(view.placements().size(), 2u);

  QImage painted(view.size(), QImage::Format_ARGB32);
  painted.fill(Qt::transparent);
  view.render(&painted, QPoint(), QRegion(), QWidget::DrawChildren);
  // The front (red) picture covers the overlap; the corners outside both
  // circles stay empty.
  EXPECT_EQ(painted.pixelColor(12, 30).rgb(), QColor(Qt::red).rgb());
  EXPECT_EQ(painted.pixelColor(0, 0).alpha(), 0);
  const QRectF dot = view.placements()[0].presence;
  const QColor dotColor = painted.pixelColor(dot.center().toPoint());
  EXPECT_GT(dotColor.green(), 150);
  EXPECT_LT(dotColor.red(), 60);

  view.reset();
  EXPECT_TRUE(view.images().empty());
  EXPECT_TRUE(view.presences().empty());
  view.updateLayout();
  EXPECT_TRUE(view.placements().empty());
  EXPECT_EQ(view.totalCount(), 0u);
}

TEST(KitGroupPictureView, InitialsAreDrawnLetters) {
  GLGroupChatPicView view;
  view.resize(40, 40);
  view.addInitials("JS");
  view.addInitials("");
  ASSERT_EQ(view.images().size(), 1u);
  const QImage initials = view.images()[0];
  EXPECT_EQ(initials.size(), QSize(40, 40));
  EXPECT_EQ(initials.pixelColor(0, 0).alpha(), 0);  // a circle
  bool white = false;
  for (int x = 8; x < 32 && !white; ++x) white = initials.pixelColor(x, 20) == QColor(Qt::white);
  EXPECT_TRUE(white);
  EXPECT_EQ(QVAvatarImages::initialsImage("JS", 40, 20), initials);  // the same text, the same picture

  // The member after the initials keeps its own online flag: the dot is on
  // its picture, not on the initials.
  view.addImage(Filled(Qt::red), "", true);
  EXPECT_EQ(view.presences(), (std::vector<bool>{false, true}));
  view.updateLayout();
  ASSERT_EQ(view.placements().size(), 2u);
  QImage painted(view.size(), QImage::Format_ARGB32);
  painted.fill(Qt::transparent);
  view.render(&painted, QPoint(), QRegion(), QWidget::DrawChildren);
  const auto isDot = [&](const QRectF& dot) {
    const QColor c = painted.pixelColor(dot.center().toPoint());
    return c.green() > 150 && c.red() < 60;
  };
  EXPECT_FALSE(isDot(view.placements()[0].presence));
  EXPECT_TRUE(isDot(view.placements()[1].presence));
}

// The colour no picture uses yet: opaque, its hue anywhere, its saturation
// and brightness from one half up to (not reaching) one, in steps of 1/256.
TEST(KitGroupPictureView, RandomColoursAreOpaqueHalfToFullySaturatedAndBright) {
  std::set<int> hues;
  for (int draw = 0; draw < 200; ++draw) {
    const QColor colour = GLGroupChatPicView::randomColor();
    ASSERT_EQ(colour.alpha(), 255);
    for (const float part : {colour.hsvSaturationF(), colour.valueF()}) {
      EXPECT_GE(part, 0.5f - 1e-6f);
      EXPECT_LT(part, 1.0f);
    }
    hues.insert(colour.hsvHue());
  }
  EXPECT_GT(hues.size(), 50u) << "the hue does not vary";
}

}  // namespace
