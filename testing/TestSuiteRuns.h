// Whether this process runs a test suite of that name. Every test file of a
// program registers its environments in every process of the program; an
// environment that starts outside programs asks this first.
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace qvtest {

inline bool TestSuiteRuns(const std::string& name) {
  const auto* unit = ::testing::UnitTest::GetInstance();
  for (int suite = 0; suite < unit->total_test_suite_count(); ++suite) {
    if (unit->GetTestSuite(suite)->name() == name && unit->GetTestSuite(suite)->should_run()) return true;
  }
  return false;
}

}  // namespace qvtest
