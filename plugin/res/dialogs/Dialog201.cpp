#include "res/Resources.h"

using namespace dlg;

// "Light 1 and 2"
const DialogTemplate kDialog201 = {201, 260, 130, "Light 1 and 2", {}};
