#include "res/Resources.h"

using namespace dlg;
using namespace ControlStyle;

// "Lighting"
// clang-format off
const DialogTemplate kDialog200 = {200, 260, 130, "Lighting", {
    Group("Switch for light works on PIR", {7, 7, 120, 40}),
    Radio(209, "Activated", {14, 19, 60, 10}),
    Radio(210, "Deactivated", {14, 32, 60, 10}),

    Group("NightLight mode", {7, 51, 120, 30}),
    ReadOnlyEdit(208, {14, 63, 60, 12}),

    Group("Light level", {133, 7, 120, 56}),
    Label("Light 1", {140, 21, 30, 8}),
    ReadOnlyEdit(205, {174, 19, 40, 12}),
    Label("%", {217, 21, 10, 8}),
    Label("Light 2", {140, 35, 30, 8}),
    ReadOnlyEdit(206, {174, 33, 40, 12}),
    Label("%", {217, 35, 10, 8}),
    Label("Light 3", {140, 49, 30, 8}),
    ReadOnlyEdit(207, {174, 47, 40, 12}),
    Label("%", {217, 49, 10, 8}),

    // Nobody sees the long push time, but the page still fills its edit.
    Group("Long pushtime", {7, 85, 190, 38}, kHidden),
    Edit(211, {14, 98, 24, 12}, kHidden),
    Label("s", {41, 100, 8, 8}, kHidden),
    Label("Note:\nLong pushtime must be greater than 0", {52, 96, 142, 16}, kHidden),

    PushButton(204, "Write", {203, 92, 50, 14}),
    PushButton(203, "Read", {203, 109, 50, 14}),
}};
// clang-format on
