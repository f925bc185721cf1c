/*
 * Construction and arithmetic all pass through Set, which normalises, so the sign rule holds after
 * each of them.
 */
#include "transport/net/CCmTimeValue.h"

#include <sys/time.h>

namespace QVSE_ {

namespace {
constexpr int64_t kOneSecond = 1'000'000;
}

const CCmTimeValue CCmTimeValue::s_tvZero(0, 0);
const CCmTimeValue CCmTimeValue::s_tvMax(2'147'483'647, 999'999);

CCmTimeValue::CCmTimeValue(int64_t seconds, int64_t microseconds) {
  Set(seconds, microseconds);
}

CCmTimeValue CCmTimeValue::GetTimeOfDay() {
  timeval now;
  gettimeofday(&now, nullptr);
  return CCmTimeValue(now.tv_sec, now.tv_usec);
}

void CCmTimeValue::Set(int64_t seconds, int64_t microseconds) {
  sec_ = seconds;
  usec_ = microseconds;
  Normalize();
}

// Division truncates toward zero, so the remainder keeps its sign and one correction is enough: 1
// s and -250,000 us become 0 s and 750,000 us, and -2 s and 300,000 us become -1 s and -700,000
// us.
void CCmTimeValue::Normalize() {
  sec_ += usec_ / kOneSecond;
  usec_ %= kOneSecond;
  if (sec_ > 0 && usec_ < 0) {
    --sec_;
    usec_ += kOneSecond;
  } else if (sec_ < 0 && usec_ > 0) {
    ++sec_;
    usec_ -= kOneSecond;
  }
}

CCmTimeValue& CCmTimeValue::operator+=(const CCmTimeValue& other) {
  Set(sec_ + other.sec_, usec_ + other.usec_);
  return *this;
}

CCmTimeValue& CCmTimeValue::operator-=(const CCmTimeValue& other) {
  Set(sec_ - other.sec_, usec_ - other.usec_);
  return *this;
}

}  // namespace QVSE_
