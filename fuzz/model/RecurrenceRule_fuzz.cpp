// Recurrence rules (RRULE texts of meetings from the server) as the model
// layer expands them. Input: the series start, the period's start as an offset
// from it and the period's length (eight bytes each, little end first, in
// seconds), one byte that picks a time zone, then the rule. The occurrences
// come in time order, within the period, and no more than the limit.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "fuzz/common/QvFuzzCheck.h"
#include "model/bridge/QVRecurrenceExpander.h"

namespace {

int64_t ReadInt64(const std::uint8_t* data) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | data[i];
  int64_t signed_value;
  std::memcpy(&signed_value, &value, sizeof value);
  return signed_value;
}

constexpr const char* kZones[] = {"UTC", "Europe/Berlin", "America/New_York", "Australia/Lord_Howe",
                                  "Asia/Kathmandu", "Nowhere/Unknown", ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 25) return -1;
  // Within a few thousand years of 1970, as the server's times are.
  constexpr int64_t kRange = int64_t{1} << 37;
  const int64_t start = ReadInt64(data) % kRange;
  const int64_t from = start + ReadInt64(data + 8) % kRange;
  const int64_t to = from + static_cast<int64_t>(static_cast<uint64_t>(ReadInt64(data + 16)) % kRange);
  const std::string zone = kZones[data[24] % std::size(kZones)];
  const std::string rule(reinterpret_cast<const char*>(data + 25), size - 25);

  const std::vector<int64_t> occurrences = QVRecurrenceExpander(start, rule, zone).occurrencesBetween(from, to);
  QV_FUZZ_CHECK(occurrences.size() <= QVRecurrenceExpander::kMaxOccurrences, "no more occurrences than the limit");
  for (size_t i = 0; i < occurrences.size(); ++i) {
    QV_FUZZ_CHECK(occurrences[i] >= from && occurrences[i] <= to, "occurrences fall in the period");
    QV_FUZZ_CHECK(i == 0 || occurrences[i - 1] < occurrences[i], "occurrences in time order, each once");
  }
  return 0;
}
