#include "res/Resources.h"

using namespace dlg;

// "Running hours"
const DialogTemplate kDialog204 = {204, 260, 130, "Running hours", {}};
