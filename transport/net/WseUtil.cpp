/*
 * Small helpers around the dynamic loader, byte order, string length and random numbers. The
 * module folder is found by asking the loader which file contains an object of this code.
 */
#include "transport/net/WseUtil.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

// Any object of this module: its address names the file that holds the code.
const char g_module_anchor = 0;

}  // namespace

int GetCurrentModulePath(char* out, int size) {
  if (!out || size <= 0) return -1;
  memset(out, 0, static_cast<size_t>(size));
  Dl_info info{};
  std::string path;
  if (dladdr(&g_module_anchor, &info) != 0 && info.dli_fname) path.assign(info.dli_fname, strnlen(info.dli_fname, 1023));
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return -2;
  // The slash is kept: in "/opt/a/lib.so" it is at 6, so 7 characters are copied. Stopping at size
  // - 1 leaves the last zero from memset as the terminator.
  const size_t length = std::min(slash + 1, static_cast<size_t>(size - 1));
  memcpy(out, path.data(), length);
  return 0;
}

int GetModulePathName(std::string& out) {
  char path[512];
  // A folder longer than 511 characters arrives cut, still with result 0.
  out = GetCurrentModulePath(path, sizeof path) == 0 ? path : "";
  return 0;
}

QvBundleRef LoadBundle(const char* path) {
  struct stat info;
  if (!path || stat(path, &info) != 0) return nullptr;
  // RTLD_NOW resolves the symbols at once, so a missing one fails the load instead of a later
  // call. RTLD_LOCAL keeps the library's symbols from serving libraries loaded later.
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

bool FreeBundle(QvBundleRef bundle) {
  if (bundle) dlclose(bundle);
  return true;
}

void* GetProcessAddress(QvBundleRef bundle, const char* name) {
  if (!bundle || !name) return nullptr;
  return dlsym(bundle, name);
}

void wse_engine_swap(void* data, long length) {
  if (!data || length <= 1) return;
  auto* bytes = static_cast<unsigned char*>(data);
  std::reverse(bytes, bytes + length);
}

unsigned long WseStrLength(const char* text) {
  return text ? strlen(text) : 0;
}

long wse_random(unsigned n) {
  static std::once_flag seeded;
  // call_once seeds a single time even when several threads make the first call together.
  std::call_once(seeded, [] { srandom(static_cast<unsigned>(time(nullptr))); });
  const long value = random();
  return n == 0 ? value : value % n;
}
