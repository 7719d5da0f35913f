#include "res/Resources.h"

using namespace dlg;

// "HVAC conf."
const DialogTemplate kDialog212 = {212, 260, 130, "HVAC conf.", {}};
