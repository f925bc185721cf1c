// The start of every harness of the core: the core's cache lies in a folder of
// the process's own, and its files are written without disk syncs, which on a
// busy disk cost many times the rest of an input (the harnesses check what
// the core reads and answers, not what survives a power cut).
#include <stdlib.h>

#include "fuzz/common/QvFuzzFolder.h"
#include "testing/UnsyncedCacheWrites.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QV_TEST_HOME", qvfuzz::OwnFolder("qvfuzz").c_str(), 1);
  static qvtest::UnsyncedCacheWrites unsynced;
  return 0;
}
