// The core's current cache version: the cache stores the version that wrote
// it, and a cache without one is cleared at start-up.
#pragma once

inline constexpr const char* kIsdkVersion = "5.2.0";
