// The start of every harness of the core: the core's cache lies in a folder of
// the process's own (the disk cache syncs every file it writes, which on a
// disk costs ten times the rest of an input).
#include <stdlib.h>

#include "fuzz/common/QvFuzzFolder.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QV_TEST_HOME", qvfuzz::OwnFolder("qvfuzz").c_str(), 1);
  return 0;
}
