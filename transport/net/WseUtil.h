// Small module utilities of the media runtime: the folder of the loaded
// module, loading libraries by path and looking up their functions, byte
// swapping, string length and random numbers.
//
// Threading: all may be called from any thread.
#pragma once

#include <string>

// A loaded library (a dlopen handle); null when none.
using QvBundleRef = void*;

// Writes the folder of the file that holds this code, with a trailing "/",
// into out (zero-filled first, cut to size - 1 characters). 0 done; -1 for a
// null out or a size of 0 or less; -2 when the path has no "/".
int GetCurrentModulePath(char* out, int size);
// The same folder as text ("" when it cannot be found). Returns 0.
int GetModulePathName(std::string& out);

// Loads the library at path; null for a null path, a path naming nothing, or
// a file that is not a loadable library. FreeBundle unloads it (true).
QvBundleRef LoadBundle(const char* path);
bool FreeBundle(QvBundleRef bundle);
// The named function of a loaded library, or null.
void* GetProcessAddress(QvBundleRef bundle, const char* name);

// Reverses the order of length bytes at data.
void wse_engine_swap(void* data, long length);
// strlen, with 0 for null.
unsigned long WseStrLength(const char* text);
// random() modulo n (n 0: random() itself); the generator is seeded with the
// time in seconds on the first call of the process.
long wse_random(unsigned n);
