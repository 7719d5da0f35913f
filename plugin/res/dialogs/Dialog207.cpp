#include "res/Resources.h"

using namespace dlg;

// "Light override"
const DialogTemplate kDialog207 = {207, 260, 130, "Light override", {}};
