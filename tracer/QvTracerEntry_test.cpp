/*
 * Runs nm on the built library and compares the names it defines dynamically with a fixed list.
 * The shared object is found relative to the test program, nm's output is read through a pipe, and
 * the names are gathered in a set, so their order does not matter. A missing name fails the test
 * as much as an extra one.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "testing/QvTracerTesting.h"

namespace {

// The library must export its eight entry points and fourteen utilities and
// nothing else, as binutils' nm sees it.
TEST(QvTracerEntryTest, LibraryExportsExactlyItsEntryPointsAndUtilities) {
  std::filesystem::path library =
      std::filesystem::path(qvtest::SelfPath()).parent_path() / ".." / "lib" / "quorvel" / "libqvtracer.so";
  ASSERT_TRUE(std::filesystem::exists(library));
  // -D lists the dynamic symbols and --defined-only leaves out those the library imports; the
  // quotes keep a path with blanks in one piece for the shell.
  FILE* nm = popen(("nm -D --defined-only '" + library.string() + "'").c_str(), "r");
  ASSERT_NE(nm, nullptr);
  std::set<std::string> exported;
  char line[1024];
  while (std::fgets(line, sizeof line, nm)) {
    std::istringstream fields(line);
    std::string address, type, name;
    // A defined symbol is printed as address, type and name.
    fields >> address >> type >> name;
    exported.insert(name);
  }
  // popen succeeds even when the shell cannot start nm, so the exit status tells whether the list
  // can be believed.
  ASSERT_EQ(pclose(nm), 0);
  const std::set<std::string> expected = {"QVTRACERA",
                                          "QVTRACERW",
                                          "QVTRACER_WEBRTC_DATA",
                                          "QVMODELVERSION",
                                          "QVMEETINFO",
                                          "QVCRASHREPORT",
                                          "TRACERCOLLECTENABLE",
                                          "TRACERCOLLECTTRACERA",
                                          "getApplicationVersion",
                                          "getCharFromNSString",
                                          "getWCharFromNSString",
                                          "getUtf8FromNSString",
                                          "getCharFromWChar",
                                          "getStringFromWChar",
                                          "getStringFromChar",
                                          "cutStringLimitedLength",
                                          "isMacOSX10_8",
                                          "boxScaleSizeToBoxCentralFix",
                                          "boxScaleSizeToBoxCentralFixEx",
                                          "IsWindow",
                                          "IsVisible",
                                          "GetWindowRect"};
  EXPECT_EQ(exported, expected);
}

}  // namespace
