// Fitting content into a box, for layouts. Boxes narrower or lower than 12
// give the zero rectangle. Results are made integral: the smallest rectangle
// with whole-number edges that contains the exact one.
#pragma once

#include "tracer/QvRect.h"
#include "tracer/QvTracerExport.h"

// size scaled (up or down) to fit box, keeping its proportions, centred in it.
QV_TRACER_EXPORT QvRect boxScaleSizeToBoxCentralFix(QvSize size, QvRect box);
// A band across the whole width of box, centred vertically: its height is
// addend + height × box width / width, but at most box height − 4.
QV_TRACER_EXPORT QvRect boxScaleSizeToBoxCentralFixEx(double width, double height, int addend, QvRect box);
