/*
 * Exports a QVTRACERA that ignores its arguments and logs nothing.
 */
#include <cstdarg>

extern "C" __attribute__((visibility("default"))) void QVTRACERA(const char*, const char*, va_list) {}
