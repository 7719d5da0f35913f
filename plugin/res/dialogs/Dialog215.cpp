#include "res/Resources.h"

using namespace dlg;

// "Warm up / Cool down"
const DialogTemplate kDialog215 = {215, 260, 130, "Warm up / Cool down", {}};
