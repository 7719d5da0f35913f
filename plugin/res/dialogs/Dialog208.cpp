#include "res/Resources.h"

using namespace dlg;

// "Scenarios"
const DialogTemplate kDialog208 = {208, 260, 130, "Scenarios", {}};
