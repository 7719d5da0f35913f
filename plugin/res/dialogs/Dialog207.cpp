#include "res/Resources.h"

using namespace dlg;

// "Light override": one band per light, the override's On/Off under its label on the left, what
// the override sets on the right.
// clang-format off
const DialogTemplate kDialog207 = {207, 260, 130, "Light override", {
    Group("Light 1", {7, 4, 190, 37}),
    Label("Override", {15, 15, 60, 8}),
    Radio(258, "On", {15, 25, 32, 10}),
    Radio(259, "Off", {50, 25, 32, 10}),
    Label("Override level", {95, 26, 52, 8}),
    Edit(266, {149, 24, 28, 12}),
    Label("%", {180, 26, 10, 8}),

    Group("Light 2", {7, 45, 190, 37}),
    Label("Override", {15, 56, 60, 8}),
    Radio(260, "On", {15, 66, 32, 10}),
    Radio(261, "Off", {50, 66, 32, 10}),
    Label("Override level", {95, 67, 52, 8}),
    Edit(267, {149, 65, 28, 12}),
    Label("%", {180, 67, 10, 8}),

    Group("Light 3", {7, 86, 190, 37}),
    Label("Override", {15, 97, 60, 8}),
    Radio(262, "On", {15, 107, 32, 10}),
    Radio(263, "Off", {50, 107, 32, 10}),
    Radio(265, "Light on", {95, 107, 45, 10}),
    Radio(264, "Light off", {143, 107, 45, 10}),

    PushButton(204, "Write", {203, 92, 50, 14}),
    PushButton(203, "Read", {203, 109, 50, 14}),
}};
// clang-format on
