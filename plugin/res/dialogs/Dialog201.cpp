#include "res/Resources.h"

using namespace dlg;

// "Light 1 and 2"
// clang-format off
const DialogTemplate kDialog201 = {201, 260, 130, "Light 1 and 2", {
    Group("Lux setpoint", {7, 7, 115, 40}),
    Label("Day", {14, 19, 26, 8}),
    Edit(214, {42, 17, 40, 12}),
    Label("lux", {85, 19, 16, 8}),
    Label("Night", {14, 33, 26, 8}),
    Edit(213, {42, 31, 40, 12}),
    Label("lux", {85, 33, 16, 8}),

    Group("Switch ramptime", {7, 51, 115, 45}),
    Edit(216, {14, 62, 40, 12}),
    Label("s", {57, 64, 8, 8}),
    Label("Note:\nSwitch ramptime max 20s !", {14, 78, 104, 16}),

    Group("PIR = Lights ON", {7, 100, 115, 23}),
    Radio(220, "Yes", {14, 110, 40, 10}),
    Radio(221, "No", {60, 110, 40, 10}),

    Group("", {128, 7, 125, 51}),
    Label("Min. lux level", {135, 15, 62, 8}),
    Edit(217, {199, 13, 30, 12}),
    Label("%", {232, 15, 14, 8}),
    Label("Time on min lux", {135, 29, 62, 8}),
    Edit(222, {199, 27, 30, 12}),
    Label("s", {232, 29, 14, 8}),
    Label("Max lux level", {135, 43, 62, 8}),
    Edit(218, {199, 41, 30, 12}),
    Label("%", {232, 43, 14, 8}),

    Group("Room lux level", {128, 62, 125, 26}),
    ReadOnlyEdit(215, {135, 73, 40, 12}),
    Label("lux", {178, 75, 16, 8}),

    Group("Light 1 diff. of 2", {128, 92, 70, 31}),
    Edit(219, {135, 105, 36, 12}),
    Label("%", {174, 107, 10, 8}),

    PushButton(204, "Write", {203, 92, 50, 14}),
    PushButton(203, "Read", {203, 109, 50, 14}),
}};
// clang-format on
