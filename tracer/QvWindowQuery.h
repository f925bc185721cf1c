// Queries about one window of the X11 display named by $DISPLAY. Without a
// display every window is unknown. Each query opens its own connection, so
// they may be called from any thread.
#pragma once

#include <cstdint>

#include "tracer/QvRect.h"
#include "tracer/QvTracerExport.h"

// True when the display knows a window of that number.
QV_TRACER_EXPORT bool IsWindow(uint32_t window);
// True when the window is mapped and viewable and not fully transparent
// (_NET_WM_WINDOW_OPACITY 0).
QV_TRACER_EXPORT bool IsVisible(uint32_t window);
// The window's bounds in root-window coordinates, or the null rectangle.
QV_TRACER_EXPORT QvRect GetWindowRect(uint32_t window);
