#include "res/Resources.h"

using namespace dlg;

// "Running hours"
// clang-format off
const DialogTemplate kDialog204 = {204, 260, 130, "Running hours", {
    Label("Actual running hours", {14, 7, 86, 8}),
    Label("Resetting running hours", {100, 7, 90, 8}),

    Group("Light 1", {7, 17, 183, 26}),
    ReadOnlyEdit(235, {14, 27, 40, 12}),
    Label("hours", {57, 29, 24, 8}),
    Radio(232, "", {140, 28, 10, 10}),

    Group("Light 2", {7, 46, 183, 26}),
    ReadOnlyEdit(236, {14, 56, 40, 12}),
    Label("hours", {57, 58, 24, 8}),
    Radio(233, "", {140, 57, 10, 10}),

    Group("Light 3", {7, 75, 183, 26}),
    ReadOnlyEdit(237, {14, 85, 40, 12}),
    Label("hours", {57, 87, 24, 8}),
    Radio(234, "", {140, 86, 10, 10}),

    Label("Initial value", {203, 77, 50, 8}),
    Edit(238, {203, 87, 50, 12}),

    Label("NOTE: Your system will seem frozen, once you\n"
          "have used the write button to reset runninghours.",
          {7, 105, 190, 18}),

    PushButton(204, "Write", {203, 109, 50, 14}),
}};
// clang-format on
