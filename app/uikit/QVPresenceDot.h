// Where an online dot sits on the rim of a round picture: its side and its
// distance from the centre as fractions of the picture's size (single
// precision, as the dot has always been placed).
#pragma once

struct QVPresenceDot {
  static constexpr float kInset = 0.4f;
  static constexpr float kCos45 = 0.70710677f;
  static constexpr float kRim = 0.45f;
  static constexpr float kCos50 = 0.64278758f;
  static constexpr float kCos40 = 0.76604450f;

  // The dot's side on a picture of width w (about 0.2172 w).
  static double side(double w) { return w * 0.5 - w * kInset * kCos45; }
};
