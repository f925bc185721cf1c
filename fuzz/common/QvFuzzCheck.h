// A reader's promise in a fuzz harness: when it breaks, the harness says which
// and aborts, which libFuzzer reports as a crash (keeping the input) and the
// replay program as a failed test.
#pragma once

#include <cstdio>
#include <cstdlib>

#define QV_FUZZ_CHECK(cond, what)                                                          \
  do {                                                                                     \
    if (!(cond)) {                                                                         \
      std::fprintf(stderr, "%s:%d: broken promise: %s (%s)\n", __FILE__, __LINE__, what, #cond); \
      std::abort();                                                                        \
    }                                                                                      \
  } while (0)
