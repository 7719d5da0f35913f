#pragma once
// Rectangles and device contexts, as far as the control's drawing needs them.
#include "com/Types.h"

struct RECT {
  LONG left, top, right, bottom;
};

// A surface to draw on (a window's area, a memory bitmap); defined with the drawing routines.
class DeviceContext;
using HDC = DeviceContext*;
