/*
 * Answers from an atomic function pointer if one is set, otherwise from the steady clock, cut to
 * 32 bits so that it wraps about every 49.7 days.
 */
#include "transport/qos/QvQosClock.h"

#include <atomic>
#include <chrono>

namespace {
std::atomic<QvQosClock::Source> g_source{nullptr};
}  // namespace

uint32_t QvQosClock::NowMs() {
  if (const Source source = g_source.load(std::memory_order_acquire)) return source();
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void QvQosClock::SetSource(Source source) {
  g_source.store(source, std::memory_order_release);
}
