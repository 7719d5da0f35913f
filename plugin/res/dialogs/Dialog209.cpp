#include "res/Resources.h"

using namespace dlg;

// "Room conf."
// clang-format off
const DialogTemplate kDialog209 = {209, 260, 130, "Room conf.", {
    Group("Window switch", {7, 7, 104, 28}),
    Radio(273, "Enable", {15, 20, 40, 10}),
    Radio(274, "Disable", {61, 20, 44, 10}),
    Group("Fire detector", {7, 40, 104, 28}),
    Radio(275, "Enable", {15, 53, 40, 10}),
    Radio(235, "Disable", {61, 53, 44, 10}),
    Group("Mode", {7, 73, 104, 28}),
    Radio(277, "Demo", {15, 86, 40, 10}),
    Radio(278, "Real", {61, 86, 44, 10}),
    Group("Fire alarm reset", {121, 7, 132, 66}),
    Radio(236, "manually", {129, 20, 70, 10}),
    Radio(237, "automatically", {129, 33, 70, 10}),
    PushButton(280, "Reset fire alarm", {129, 51, 74, 14}),
    PushButton(204, "Write", {203, 92, 50, 14}),
    PushButton(203, "Read", {203, 109, 50, 14}),
}};
// clang-format on
