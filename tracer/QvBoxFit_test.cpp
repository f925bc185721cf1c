/*
 * Runs both fitting functions over tables of inputs and expected rectangles. Comparison is exact,
 * without a tolerance, which works because the results have whole-number edges.
 */
#include "tracer/QvBoxFit.h"

#include <gtest/gtest.h>

namespace {

void ExpectRect(const QvRect& got, const QvRect& expected) {
  EXPECT_EQ(got.x, expected.x);
  EXPECT_EQ(got.y, expected.y);
  EXPECT_EQ(got.width, expected.width);
  EXPECT_EQ(got.height, expected.height);
}

TEST(QvBoxFitTest, ScaleSizeToBoxCentred) {
  struct Case {
    QvSize size;
    QvRect box;
    QvRect expected;
  };
  // In the first row the ratios are 2 and 1; dividing both sides by the larger gives 100 × 50,
  // which leaves 25 above and below.
  const Case cases[] = {
      {{200, 100}, {0, 0, 100, 100}, {0, 25, 100, 50}},
      {{50, 100}, {10, 20, 100, 100}, {35, 20, 50, 100}},
      {{10, 10}, {0, 0, 100, 50}, {25, 0, 50, 50}},
      {{30, 10}, {0.5, 0.5, 100, 100}, {0, 33, 101, 35}},  // made integral outward
      {{200, 100}, {0, 0, 11.9, 100}, {0, 0, 0, 0}},
      {{200, 100}, {0, 0, 100, 11.9}, {0, 0, 0, 0}},
      {{0, 0}, {0, 0, 100, 100}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) ExpectRect(boxScaleSizeToBoxCentralFix(c.size, c.box), c.expected);
}

TEST(QvBoxFitTest, BandAcrossTheBoxNeverTallerThanTheBoxLessFour) {
  struct Case {
    double width, height;
    int addend;
    QvRect box;
    QvRect expected;
  };
  // First row: 10 + 50 × 200 / 100 = 110, and y is (300 − 110) / 2 = 95. The zero widths give
  // infinity and NaN, and both end at the limit of 296.
  const Case cases[] = {
      {100, 50, 10, {0, 0, 200, 300}, {0, 95, 200, 110}}, {100, 500, 0, {0, 0, 200, 300}, {0, 2, 200, 296}},
      {0, 50, 0, {0, 0, 200, 300}, {0, 2, 200, 296}},     {0, 0, 0, {0, 0, 200, 300}, {0, 2, 200, 296}},
      {100, 50, 0, {5, 5, 11.9, 300}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases)
    ExpectRect(boxScaleSizeToBoxCentralFixEx(c.width, c.height, c.addend, c.box), c.expected);
}

}  // namespace
