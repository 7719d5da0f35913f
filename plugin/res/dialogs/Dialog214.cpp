#include "res/Resources.h"

using namespace dlg;

// "HVAC override"
const DialogTemplate kDialog214 = {214, 260, 130, "HVAC override", {}};
