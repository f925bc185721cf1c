/*
 * Checks both look-ups of CProtoBase on the pages of a Board message. The parameterised test
 * builds a field from a list of sequences and compares the returned pointer with the address of
 * the expected page, so it tests identity and not equal content. A separate test covers the
 * look-up by text key, with client_uuid as the accessor.
 */
#include "core/reflection/CProtoBase.h"

#include <gtest/gtest.h>

#include <vector>

#include "boarddef.pb.h"

namespace {

struct LookupCase {
  const char* name;
  std::vector<uint64_t> sequences;  // of the field, in order
  uint64_t wanted;
  int found_at;  // -1: null
};

class GetObjectFromRepeatedObjects : public testing::TestWithParam<LookupCase> {};

TEST_P(GetObjectFromRepeatedObjects, FindsTheElementOfThatSequence) {
  const LookupCase& c = GetParam();
  Board board;
  // The list must be ascending with its zeros last, because the binary search relies on that
  // order.
  for (uint64_t sequence : c.sequences) board.add_pages()->set_sequence(sequence);
  const BoardPage* page = CProtoBase::GetObjectFromRepeatedObjects(board.pages(), c.wanted);
  if (c.found_at < 0) {
    EXPECT_EQ(page, nullptr);
  } else {
    EXPECT_EQ(page, &board.pages(c.found_at));
  }
}

// In {3, 5, 9, 0, 0} the trailing zeros lower the upper bound from 4 to 2. Wanted 9 then probes
// index 1 (5) and hits index 2, while 10 runs out with low 3 above high 2. The last case needs an
// unsigned comparison: as signed values its second sequence would sort below 1 and be missed.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetObjectFromRepeatedObjects,
    testing::Values(LookupCase{"acknowledged_then_local_5", {3, 5, 9, 0, 0}, 5, 1},
                    LookupCase{"acknowledged_then_local_9", {3, 5, 9, 0, 0}, 9, 2},
                    LookupCase{"acknowledged_then_local_4", {3, 5, 9, 0, 0}, 4, -1},
                    LookupCase{"acknowledged_then_local_10", {3, 5, 9, 0, 0}, 10, -1},
                    LookupCase{"acknowledged_then_local_0", {3, 5, 9, 0, 0}, 0, -1},
                    LookupCase{"only_local", {0, 0, 0}, 0, -1}, LookupCase{"only_local_1", {0, 0}, 1, -1},
                    LookupCase{"empty", {}, 0, -1}, LookupCase{"empty_7", {}, 7, -1},
                    LookupCase{"single_7", {7}, 7, 0}, LookupCase{"single_other", {7}, 6, -1},
                    LookupCase{"first", {1, 2, 3, 4, 5, 6, 7, 8}, 1, 0},
                    LookupCase{"last", {1, 2, 3, 4, 5, 6, 7, 8}, 8, 7},
                    LookupCase{"above_2_63", {1, 0x8000000000000001ull}, 0x8000000000000001ull, 1}),
    [](const testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.name); });

TEST(GetObjectFromRepeatedObjectsByKey, FindsTheLastElementWithThatKey) {
  Board board;
  // The key "a" sits at 0 and 2, so expecting index 2 proves the scan runs from the end.
  for (const char* uuid : {"a", "b", "a", ""}) board.add_pages()->set_client_uuid(uuid);
  EXPECT_EQ(CProtoBase::GetObjectFromRepeatedObjectsByKey(board.pages(), "a", &BoardPage::client_uuid),
            &board.pages(2));
  EXPECT_EQ(CProtoBase::GetObjectFromRepeatedObjectsByKey(board.pages(), "b", &BoardPage::client_uuid),
            &board.pages(1));
  EXPECT_EQ(CProtoBase::GetObjectFromRepeatedObjectsByKey(board.pages(), "c", &BoardPage::client_uuid), nullptr);
  // An empty key never matches, not even an element without client uuid.
  EXPECT_EQ(CProtoBase::GetObjectFromRepeatedObjectsByKey(board.pages(), "", &BoardPage::client_uuid), nullptr);
}

}  // namespace
