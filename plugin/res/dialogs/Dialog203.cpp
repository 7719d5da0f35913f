#include "res/Resources.h"

using namespace dlg;

// "Pir"
// clang-format off
const DialogTemplate kDialog203 = {203, 260, 130, "Pir", {
    Label("Hold time", {14, 16, 60, 8}),
    Edit(227, {76, 14, 40, 12}),
    Label("s", {119, 16, 8, 8}),
    Label("Quiet time", {14, 32, 60, 8}),
    Edit(228, {76, 30, 40, 12}),
    Label("s", {119, 32, 8, 8}),

    Label("Time remaining", {14, 56, 60, 8}),
    ReadOnlyEdit(229, {76, 54, 40, 12}),
    Label("s", {119, 56, 8, 8}),
    Label("Room is", {14, 72, 60, 8}),
    ReadOnlyEdit(230, {76, 70, 64, 12}),

    PushButton(204, "Write", {203, 92, 50, 14}),
    PushButton(203, "Read", {203, 109, 50, 14}),
}};
// clang-format on
