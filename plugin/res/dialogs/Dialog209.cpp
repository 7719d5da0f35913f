#include "res/Resources.h"

using namespace dlg;

// "Room conf."
const DialogTemplate kDialog209 = {209, 260, 130, "Room conf.", {}};
