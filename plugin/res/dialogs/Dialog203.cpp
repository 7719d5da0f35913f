#include "res/Resources.h"

using namespace dlg;

// "Pir"
const DialogTemplate kDialog203 = {203, 260, 130, "Pir", {}};
