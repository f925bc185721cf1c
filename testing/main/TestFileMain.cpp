// The main of every test program. The test files of one folder link into one
// program; CTest runs it once per file with "--test-file=<Name>_test.cpp", so
// each file still runs in a process of its own, with its own label, time limit
// and home folders, as when every file was its own program.
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

#include "testing/PrivateTestFolders.h"

namespace {

constexpr std::string_view kTestFileFlag = "--test-file=";

bool EndsWithFile(std::string_view path, std::string_view file) {
  return path.size() >= file.size() && path.substr(path.size() - file.size()) == file &&
         (path.size() == file.size() || path[path.size() - file.size() - 1] == '/');
}

// The gtest filter that selects the tests defined in `file`, empty when none is.
std::string FilterForFile(std::string_view file) {
  std::string filter;
  const auto* unit = ::testing::UnitTest::GetInstance();
  for (int s = 0; s < unit->total_test_suite_count(); ++s) {
    const auto* suite = unit->GetTestSuite(s);
    for (int t = 0; t < suite->total_test_count(); ++t) {
      const auto* info = suite->GetTestInfo(t);
      if (!EndsWithFile(info->file(), file)) {
        continue;
      }
      if (!filter.empty()) {
        filter += ':';
      }
      filter += std::string(info->test_suite_name()) + "." + info->name();
    }
  }
  return filter;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  qvtest::UsePrivateTestFolders();
  std::string_view file;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.substr(0, kTestFileFlag.size()) == kTestFileFlag) {
      file = arg.substr(kTestFileFlag.size());
    } else {
      std::cerr << "unknown argument: " << arg << '\n';
      return 2;
    }
  }
  // A death test's child is this program run again with the file's flag and
  // a filter naming the one test: the filter holds.
  const bool deathTestChild = !GTEST_FLAG_GET(internal_run_death_test).empty();
  if (!file.empty() && !deathTestChild) {
    if (GTEST_FLAG_GET(filter) != "*") {
      std::cerr << "--test-file and --gtest_filter cannot be combined\n";
      return 2;
    }
    const std::string filter = FilterForFile(file);
    // A file that defines no test in this program is a build mistake, never a pass.
    if (filter.empty()) {
      std::cerr << "no test of this program is defined in " << file << '\n';
      return 2;
    }
    GTEST_FLAG_SET(filter, filter);
  }
  const int status = RUN_ALL_TESTS();
  // CTest shows the file as not run (its skip expression) rather than passed;
  // a failure beside a skip stays a failure.
  const auto* unit = ::testing::UnitTest::GetInstance();
  if (status == 0 && unit->skipped_test_count() > 0) {
    std::cout << "QV-SKIPPED: " << unit->skipped_test_count() << " of the tests skipped, none failed\n";
  }
  return status;
}
