#include "res/Resources.h"

using namespace dlg;

// "Calender"
const DialogTemplate kDialog216 = {216, 260, 130, "Calender", {}};
