#include "res/Resources.h"

using namespace dlg;

// "Night light / Near zone". Each group has three columns: a level for lights 1 and 2, On/Off
// for light 3.
// clang-format off
const DialogTemplate kDialog205 = {205, 260, 130, "Night light / Near zone", {
    Group("Night lights", {7, 7, 180, 52}),
    Label("Light 1", {17, 20, 40, 8}),
    Label("Light 2", {77, 20, 40, 8}),
    Label("Light 3", {137, 20, 40, 8}),
    Edit(241, {17, 31, 36, 12}),
    Label("%", {56, 33, 10, 8}),
    Edit(242, {77, 31, 36, 12}),
    Label("%", {116, 33, 10, 8}),
    Radio(245, "On", {137, 31, 40, 10}),
    Radio(246, "Off", {137, 43, 40, 10}),

    Group("Near zone", {7, 66, 180, 52}),
    Label("Light 1", {17, 79, 40, 8}),
    Label("Light 2", {77, 79, 40, 8}),
    Label("Light 3", {137, 79, 40, 8}),
    Edit(243, {17, 90, 36, 12}),
    Label("%", {56, 92, 10, 8}),
    Edit(244, {77, 90, 36, 12}),
    Label("%", {116, 92, 10, 8}),
    Radio(247, "On", {137, 90, 40, 10}),
    Radio(248, "Off", {137, 102, 40, 10}),

    PushButton(204, "Write", {203, 92, 50, 14}),
    PushButton(203, "Read", {203, 109, 50, 14}),
}};
// clang-format on
