// Marks a function as one of the library's exported C entry points. The
// version script qvtracer.map must name it too; everything else stays hidden.
#pragma once

#define QV_TRACER_EXPORT extern "C" __attribute__((visibility("default")))
