#include "res/Resources.h"

using namespace dlg;

// "Set time / date"
const DialogTemplate kDialog217 = {217, 260, 130, "Set time / date", {}};
