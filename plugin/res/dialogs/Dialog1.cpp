#include "res/Resources.h"

using namespace dlg;

// The About box.
const DialogTemplate kDialog1 = {1, 260, 55, "About KZ3 Control", {
    IconControl(1, {11, 17, 20, 20}),
    Label("KZ3 Control, Version 1.0", {40, 10, 160, 8}),
    Label("Copyright (C) 2001 Room Controls", {40, 25, 160, 8}),
    PushButton(IDOK, "OK", {203, 7, 50, 14}, ControlStyle::kDefault),
}};
