// The date of a stamp in milliseconds as log lines show it:
// "2023-11-14 22:13:20 +0000" (whole seconds, UTC).
#pragma once

#include <cstdint>
#include <string>

std::string QVDateDescription(uint64_t milliseconds);
