// test-label: gui
// Avatars (picture inside the ring, the online dot's place and visibility,
// file and web photos, the profile popup closed on leaving), the cover frame
// and the unread badge's texts and sizes, on the offscreen platform.
#include <QApplication>
#include <QFontMetricsF>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/uikit/QVAvatarImageView.h"
#include "app/uikit/QVAvatarImages.h"
#include "app/uikit/QVBadgeImageView.h"
#include "app/uikit/QVCoverImageView.h"
#include "app/uikit/QVFontExtension.h"
#include "testing/QtTestApplication.h"

namespace {

// Registered during static initialisation, so the environment is known before the tests run;
// GoogleTest takes ownership of it.
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(
    new qvtest::QtTestApplication<QApplication>("QVAvatarImageView_test"));

// Renders without the DrawWindowBackground flag onto a transparent image, so pixels the widget
// does not paint keep alpha 0. The check of the hidden ring depends on this.
QImage Paint(QWidget& widget) {
  QImage image(widget.size(), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

TEST(KitAvatarGeometry, PictureAndDotOfAFortyPointAvatar) {
  // The ring takes 2 on each side, which leaves 40 - 4 = 36.
  EXPECT_EQ(QVAvatarImageView::pictureFrame(40), QRectF(2, 2, 36, 36));
  const QRectF dot = QVAvatarImageView::presenceFrame(40);
  EXPECT_NEAR(dot.width(), 8.69, 0.01);
  EXPECT_NEAR(dot.x(), 31.57, 0.01);
  // 6.21 up from the bottom edge, so its top is 40 - 6.21 - 8.69 down.
  EXPECT_NEAR(40 - dot.bottom(), 6.21, 0.01);
  EXPECT_NEAR(dot.y(), 25.10, 0.01);
}

TEST(KitAvatarView, PhotosDotAndRing) {
  QTemporaryDir folder;
  QImage red(10, 10, QImage::Format_ARGB32);
  red.fill(Qt::red);
  const QString path = folder.filePath("me.png");
  ASSERT_TRUE(red.save(path));

  QVAvatarImageView avatar;
  avatar.resize(40, 40);
  avatar.setPhotoFromUrl(QUrl::fromLocalFile(path));
  EXPECT_EQ(avatar.avatorImage().pixelColor(5, 5), QColor(Qt::red));
  avatar.setPhotoFromUrl(QUrl("https://example.test/me.png"));
  // Both sides are drawn by separate calls, so this compares pixels, not a shared image.
  EXPECT_EQ(avatar.avatorImage(), QVAvatarImages::imageNamed("owner_default_avatar"));
  avatar.setPhotoFromImage(red);

  EXPECT_TRUE(avatar.presenceVisible());  // until the first word on it
  avatar.setOnline(false);
  EXPECT_FALSE(avatar.presenceVisible());
  QImage painted = Paint(avatar);
  EXPECT_EQ(painted.pixelColor(20, 20).rgb(), QColor(Qt::red).rgb());
  // Row 1 lies between the view's edge and the picture's top at 2, so it shows nothing but the
  // ring.
  EXPECT_EQ(painted.pixelColor(20, 1).rgb(), QColor(Qt::white).rgb());  // the ring
  const QPoint dotCentre = QVAvatarImageView::presenceFrame(40).center().toPoint();
  // The colour at this spot without the dot is the baseline; the comparison after setOnline(true)
  // shows that the dot changed it.
  const QColor offline = painted.pixelColor(dotCentre);
  avatar.setOnline(true);
  painted = Paint(avatar);
  EXPECT_NE(painted.pixelColor(dotCentre), offline);
  // The dot's fill has a green value of 200; the lower limit leaves room for smoothing when the
  // image is scaled down.
  EXPECT_GT(painted.pixelColor(dotCentre).green(), 150);

  avatar.setHideBorder(true);
  // The same pixel that was white above is now outside everything painted.
  EXPECT_EQ(Paint(avatar).pixelColor(20, 1).alpha(), 0);
}

TEST(KitAvatarView, LeavingClosesTheProfilePopupOnlyWhenAsked) {
  QVAvatarImageView avatar;
  QWidget popup;
  popup.show();
  avatar.profilePopover = &popup;
  // The same event is sent twice, first with the flag off and then with it on, so the flag alone
  // accounts for the different outcome. sendEvent delivers directly, so visibility can be checked
  // right after it.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&avatar, &leave);
  EXPECT_TRUE(popup.isVisible());
  avatar.setShowUserProfile(true);
  // Entering with the flag on must not close the popup; only leaving does.
  QEvent enter(QEvent::Enter);
  QApplication::sendEvent(&avatar, &enter);
  EXPECT_TRUE(popup.isVisible());
  QApplication::sendEvent(&avatar, &leave);
  EXPECT_FALSE(popup.isVisible());
}

TEST(KitCoverView, PictureFillsTheRoundedFrame) {
  QVCoverImageView cover;
  cover.resize(60, 30);
  // Twice as wide as the view but equally high, so the stored cover must be brought to 60 by 30
  // rather than kept as given.
  QImage wide(120, 30, QImage::Format_ARGB32);
  wide.fill(Qt::blue);
  cover.showCoverImage(wide);
  EXPECT_EQ(cover.coverImage().size(), QSize(60, 30));
  const QImage painted = Paint(cover);
  EXPECT_EQ(painted.pixelColor(30, 15).rgb(), QColor(Qt::blue).rgb());
  // The tolerance allows for antialiasing along the border.
  EXPECT_NEAR(painted.pixelColor(30, 0).red(), 191, 12);  // the grey border
  // The rounded corner covers this pixel at most in part, so its alpha is bounded rather than
  // compared with an exact value.
  EXPECT_LT(painted.pixelColor(0, 0).alpha(), 200);      // a rounded corner
}

TEST(KitBadgeView, TextsAndSizes) {
  // 999 is the last number shown as it is and 1000 the first shortened. Leading space does not
  // prevent shortening, while negative numbers and other text pass unchanged. The last case does
  // not fit in 32 bits and must still count as large.
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {{"7", "7"},   {"999", "999"},   {"1000", "99+"}, {"4321", "99+"},
               {"abc", "abc"}, {"", ""}, {" 1200", "99+"}, {"-5000", "-5000"}, {"99999999999", "99+"}};
  for (const auto& c : cases) EXPECT_EQ(QVBadgeImageView::badgeText(c.text), QString(c.shown)) << c.text;

  QVBadgeImageView badge;
  EXPECT_EQ(badge.sizeHint(), QSize(25, 17));
  badge.setText("12");
  EXPECT_EQ(badge.text(), "12");
  const QSizeF measured = QFontMetricsF(QVFontExtension::quorvelBoldFontWithSize(11)).size(Qt::TextSingleLine, "12");
  // Text measuring 13.2 by 13.6 would give 14 + 10 = 24 by 14 + 2 = 16.
  EXPECT_EQ(badge.sizeHint(), QSize(int(std::ceil(measured.width())) + 10, int(std::ceil(measured.height())) + 2));
  badge.resize(badge.sizeHint());
  const QImage painted = Paint(badge);
  // Two pixels in at half height lies in the side padding, so the fill is sampled and not a glyph.
  EXPECT_EQ(painted.pixelColor(2, painted.height() / 2).rgb(), QVBadgeImageView::badgeColor().rgb());
}

}  // namespace
