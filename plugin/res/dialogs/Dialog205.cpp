#include "res/Resources.h"

using namespace dlg;

// "Night light / Near zone"
const DialogTemplate kDialog205 = {205, 260, 130, "Night light / Near zone", {}};
