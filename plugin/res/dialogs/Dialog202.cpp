#include "res/Resources.h"

using namespace dlg;

// "Light 3"
const DialogTemplate kDialog202 = {202, 260, 130, "Light 3", {}};
