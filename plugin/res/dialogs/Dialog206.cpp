#include "res/Resources.h"

using namespace dlg;

// "Curtain / Outlet"
const DialogTemplate kDialog206 = {206, 260, 130, "Curtain / Outlet", {}};
