/*
 * Runs the install step into a temporary prefix and keeps cmake's result, failed or not, for the
 * whole process: a failure is not retried, so callers check status first.
 */
#include "testing/acceptance/InstalledBuild.h"

#include <cstdio>

#include "testing/ChildOfTest.h"
#include "testing/OutsideTool.h"
#include "testing/QvPeerProcess.h"

namespace qvtest {

const InstalledBuild& InstalledBuild::Get() {
  static const InstalledBuild installed = [] {
    InstalledBuild build;
    // A quarter of a gigabyte: it goes with the process, also a killed one.
    const std::string root = MakeTempDir("installed");
    // Registered before cmake writes anything, so an interrupted install is covered too.
    if (!RemoveWhenThisProcessEnds(root)) std::fprintf(stderr, "%s goes only at a normal exit\n", root.c_str());
    build.prefix = root + "/prefix dir";
    // Without the quoting, the prefix's space would split it into two arguments.
    const ToolResult install = RunTool("cmake --install " + ShellQuote(QV_BINARY_DIR) + " --prefix " +
                                       ShellQuote(build.prefix) + " 2>&1");
    build.status = install.status;
    build.output = install.output;
    return build;
  }();
  return installed;
}

}  // namespace qvtest
