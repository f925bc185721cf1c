// The tag by which the transports' log lines tell their objects apart: the
// low 32 bits of the object's address ("this=0x%08X").
#pragma once

#include <cstdint>

inline unsigned Addr32(const void* pointer) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(pointer)); }
