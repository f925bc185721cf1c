// The acceptance harness's own rules: a step keeps the picture whose colours
// it checked, never a later grab of a screen that may have changed since.
#include <gtest/gtest.h>

#include <QImage>
#include <vector>

#include "QuorvelRun.h"

namespace {

QImage Filled(QRgb colour) {
  QImage picture(8, 8, QImage::Format_RGB32);
  picture.fill(colour);
  return picture;
}

QImage Drawn() {
  QImage picture = Filled(0x000000);
  picture.setPixel(3, 3, 0xff8400);
  return picture;
}

TEST(QuorvelRunStep, KeepsTheGrabItChecked) {
  const struct {
    const char* screen;
    std::vector<QImage> grabs;
    bool shows;
    QImage kept;
  } cases[] = {
      // A window painted, then closed before the next grab: the painted grab.
      {"painted, then gone", {Filled(0x000000), Drawn(), Filled(0x000000)}, true, Drawn()},
      {"painted at once", {Drawn(), Filled(0x202020)}, true, Drawn()},
      // Nothing ever painted: the last grab, and the step says so.
      {"never painted", {Filled(0x000000)}, false, Filled(0x000000)},
  };
  for (const auto& c : cases) {
    size_t next = 0;
    const auto grab = [&] { return c.grabs[std::min(next++, c.grabs.size() - 1)]; };
    QImage kept;
    EXPECT_EQ(qvtest::QuorvelRun::PaintedPicture(grab, &kept, std::chrono::milliseconds(300)), c.shows)
        << c.screen;
    EXPECT_EQ(kept, c.kept) << c.screen;
  }
}

}  // namespace
