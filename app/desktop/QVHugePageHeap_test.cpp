// test-label: unit
// When the program starts itself again for a heap on huge pages: the
// tunables it starts with, kept from the user's own, and the cases where it
// does not start again.
#include "QVHugePageHeap.h"

#include <gtest/gtest.h>

namespace {

TEST(QVHugePageHeap, TheTunablesOfTheSecondStart) {
  constexpr char kMadvise[] = "always [madvise] never\n";
  const struct {
    const char* what;
    std::optional<std::string> tunables;
    std::string thpMode;
    std::optional<std::string> restart;
  } cases[] = {
      {"no tunables", std::nullopt, kMadvise, "glibc.malloc.hugetlb=1"},
      {"empty tunables", "", kMadvise, "glibc.malloc.hugetlb=1"},
      {"huge pages always", std::nullopt, "[always] madvise never\n", "glibc.malloc.hugetlb=1"},
      {"the user's tunables kept", "glibc.malloc.arena_max=2", kMadvise,
       "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
      {"the user chose", "glibc.malloc.hugetlb=0", kMadvise, std::nullopt},
      {"the user chose among others", "glibc.malloc.tcache_count=0:glibc.malloc.hugetlb=2", kMadvise, std::nullopt},
      {"huge pages off", std::nullopt, "always madvise [never]\n", std::nullopt},
      {"no huge pages in the kernel", std::nullopt, "", std::nullopt},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(QVHugePageHeap::tunablesForRestart(row.tunables, row.thpMode), row.restart) << row.what;
  }
}

}  // namespace
