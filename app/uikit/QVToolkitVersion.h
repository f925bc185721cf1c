// The window toolkit's version number that views compare against to pick a
// newer behaviour. This build always has the newest behaviour of every such
// test, so it reads as a version above all of them.
#pragma once

class QVToolkitVersion {
 public:
  static constexpr double current() { return 2299; }
};
