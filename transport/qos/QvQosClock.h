// The QoS engine's millisecond tick: a steady clock, or one that a test drives
// so that the engine runs in simulated time.
//
// Threading: both operations may be called from any thread.
#pragma once

#include <cstdint>

class QvQosClock {
 public:
  using Source = uint32_t (*)();

  static uint32_t NowMs();
  // Tests: the engine reads "source" from now on; null: the steady clock again.
  static void SetSource(Source source);
};
