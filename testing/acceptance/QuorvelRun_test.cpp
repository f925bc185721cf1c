// The acceptance harness's own rules: a step keeps the picture whose colours
// it checked, never a later grab of a screen that may have changed since; a
// step's picture shows its windows drawn and differs from the step before's.
#include <gtest/gtest.h>

#include <QImage>
#include <string>
#include <vector>

#include "testing/acceptance/QuorvelRun.h"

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
    const auto lacks = [](const QImage& picture) {
      return qvtest::QuorvelRun::PictureLacks(picture, {}, {});
    };
    QImage kept;
    std::string lacking;
    EXPECT_EQ(
        qvtest::QuorvelRun::ShowingPicture(grab, lacks, &kept, &lacking, std::chrono::milliseconds(300)),
        c.shows)
        << c.screen;
    EXPECT_EQ(lacking.empty(), c.shows) << c.screen << ": " << lacking;
    EXPECT_EQ(kept, c.kept) << c.screen;
  }
}

// A 40x20 screen: a window's frame in its left half, the right half grey
// with a drawn pixel (right, when given, instead of the grey).
QImage Screen(QRgb window, int blackRows = 0, QRgb right = 0x808080) {
  QImage picture(40, 20, QImage::Format_RGB32);
  picture.fill(right);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) picture.setPixel(x, y, y < blackRows ? 0x000000 : window);
  }
  picture.setPixel(5, 5, 0x123456);
  picture.setPixel(30, 5, 0xff8400);
  return picture;
}

// The X server leaves the unused byte of its pixels as it finds it.
QImage UnusedByteSet(QImage picture) {
  for (int y = 0; y < picture.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
    for (int x = 0; x < picture.width(); ++x) row[x] = (row[x] & 0xffffff) | 0x5a000000;
  }
  return picture;
}

// A caret of 10 pixels drawn at the window's left.
QImage WithCaret(QImage picture) {
  for (int y = 5; y < 15; ++y) picture.setPixel(2, y, 0x000000);
  return picture;
}

TEST(QuorvelRunStep, FindsWhatThePictureLacks) {
  const qvtest::QuorvelRun::Window window{1, {0, 0, 20, 20}, "Quorvel"};
  const qvtest::QuorvelRun::Window offScreen{2, {-10, -10, 1, 1}, "Openbox"};
  const QImage drawn = Screen(0xffffff);
  const QImage beside = Screen(0xffffff, 0, 0x8080ff);
  QImage undrawn = Screen(0x000000);
  undrawn.setPixel(5, 5, 0x000000);
  const struct {
    const char* screen;
    QImage picture;
    QImage before;
    std::vector<qvtest::QuorvelRun::Window> windows;
    bool named;         // the step names the first window
    bool ofTheScreen;   // its windows show the screen
    std::string lacks;  // a part of the words; empty: nothing lacks
  } cases[] = {
      {"drawn, the first step", drawn, {}, {window}, true, false, ""},
      {"drawn, another screen before", drawn, Screen(0xeeeeee), {window}, true, false, ""},
      // Unused bytes differ, the pixels do not: the same screen.
      {"as the step before", drawn, UnusedByteSet(drawn), {window}, false, false, "same"},
      {"as the step before but for a caret", WithCaret(drawn), drawn, {window}, false, false, "same"},
      // The screen changed beside the window the step names, not in it.
      {"the named window's place as before", beside, drawn, {window}, true, false, "showed there"},
      {"the window one colour", undrawn, {}, {window}, false, false, "undrawn"},
      // Painted in a strip, the rest still the black below.
      {"the window black but for a strip", Screen(0xffffff, 14), {}, {window}, false, false, "mostly black"},
      {"a black strip in a drawn window", Screen(0xffffff, 6), {}, {window}, false, false, ""},
      // An overlay over the black screen, a clip of it.
      {"a window of the black screen", Screen(0xffffff, 14), {}, {window}, false, true, ""},
      {"a helper window off the screen", drawn, {}, {window, offScreen}, false, false, ""},
      {"a screen of one colour", Screen(0x808080).copy(20, 10, 10, 10), {}, {}, false, false, "one colour"},
  };
  for (const auto& c : cases) {
    const std::string lacks = qvtest::QuorvelRun::PictureLacks(
        c.picture, c.windows, c.before, c.named ? &c.windows[0] : nullptr, c.ofTheScreen);
    if (c.lacks.empty()) {
      EXPECT_EQ(lacks, "") << c.screen;
    } else {
      EXPECT_NE(lacks.find(c.lacks), std::string::npos) << c.screen << ": " << lacks;
    }
  }
}

}  // namespace
