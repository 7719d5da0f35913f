#include "res/Resources.h"

using namespace dlg;

// "Lighting"
const DialogTemplate kDialog200 = {200, 260, 130, "Lighting", {}};
