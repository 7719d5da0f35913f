#include "res/Resources.h"

using namespace dlg;

// "Light 3"
// clang-format off
const DialogTemplate kDialog202 = {202, 260, 130, "Light 3", {
    Group("External Light", {7, 7, 143, 61}),
    Radio(222, "On", {14, 19, 40, 10}),
    Radio(223, "Off", {60, 19, 40, 10}),
    Label("External luxlevel", {14, 36, 68, 8}),
    ReadOnlyEdit(346, {84, 34, 40, 12}),
    Label("lux", {127, 36, 16, 8}),
    Label("Lux level setpoint", {14, 52, 68, 8}),
    Edit(224, {84, 50, 40, 12}),
    Label("lux", {127, 52, 16, 8}),

    Group("PIR = Lights ON", {156, 7, 97, 40}),
    Radio(220, "Yes", {163, 19, 40, 10}),
    Radio(221, "No", {163, 32, 40, 10}),

    Group("", {7, 72, 190, 51}),
    Label("Time over level before OFF", {14, 85, 104, 8}),
    Edit(225, {121, 83, 40, 12}),
    Label("s", {164, 85, 8, 8}),
    Label("Time below level before ON", {14, 103, 104, 8}),
    Edit(226, {121, 101, 40, 12}),
    Label("s", {164, 103, 8, 8}),

    PushButton(204, "Write", {203, 92, 50, 14}),
    PushButton(203, "Read", {203, 109, 50, 14}),
}};
// clang-format on
