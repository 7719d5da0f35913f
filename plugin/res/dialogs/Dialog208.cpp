#include "res/Resources.h"

using namespace dlg;

// "Scenarios". Both scenarios alike: levels down the left, the On/Off pairs of light 3 and the
// outlet on the right.
// clang-format off
const DialogTemplate kDialog208 = {208, 260, 130, "Scenarios", {
    Group("Scenario 1", {7, 4, 180, 58}),
    Label("Light 1", {13, 19, 48, 8}),
    Edit(269, {62, 17, 26, 12}),
    Label("%", {90, 19, 8, 8}),
    Label("Light 2", {13, 33, 48, 8}),
    Edit(270, {62, 31, 26, 12}),
    Label("%", {90, 33, 8, 8}),
    Label("Curtain level", {13, 47, 48, 8}),
    Edit(271, {62, 45, 26, 12}),
    Label("%", {90, 47, 8, 8}),
    Label("Light 3", {103, 19, 27, 8}),
    Radio(272, "On", {131, 18, 25, 10}),
    Radio(235, "Off", {157, 18, 25, 10}),
    Label("Outlet", {103, 33, 27, 8}),
    Radio(236, "On", {131, 32, 25, 10}),
    Radio(237, "Off", {157, 32, 25, 10}),

    Group("Scenario 2", {7, 66, 180, 58}),
    Label("Light 1", {13, 81, 48, 8}),
    Edit(273, {62, 79, 26, 12}),
    Label("%", {90, 81, 8, 8}),
    Label("Light 2", {13, 95, 48, 8}),
    Edit(274, {62, 93, 26, 12}),
    Label("%", {90, 95, 8, 8}),
    Label("Curtain level", {13, 109, 48, 8}),
    Edit(276, {62, 107, 26, 12}),
    Label("%", {90, 109, 8, 8}),
    Label("Light 3", {103, 81, 27, 8}),
    Radio(275, "On", {131, 80, 25, 10}),
    Radio(238, "Off", {157, 80, 25, 10}),
    Label("Outlet", {103, 95, 27, 8}),
    Radio(239, "On", {131, 94, 25, 10}),
    Radio(240, "Off", {157, 94, 25, 10}),

    Label("Use values from", {192, 8, 61, 8}),
    Radio(267, "Switch", {192, 20, 50, 10}),
    Radio(268, "Plugin", {192, 32, 50, 10}),

    PushButton(204, "Write", {203, 92, 50, 14}),
    PushButton(203, "Read", {203, 109, 50, 14}),
}};
// clang-format on
