#include "res/Resources.h"

using namespace dlg;

// "HVAC setpt"
const DialogTemplate kDialog213 = {213, 260, 130, "HVAC setpt", {}};
