#include "res/Resources.h"

using namespace dlg;

// "Sensor conf."
const DialogTemplate kDialog210 = {210, 260, 130, "Sensor conf.", {}};
