#include "res/Resources.h"

using namespace dlg;

// "HVAC actual"
const DialogTemplate kDialog211 = {211, 260, 130, "HVAC actual", {}};
