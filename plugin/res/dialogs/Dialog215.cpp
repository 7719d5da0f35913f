#include "res/Resources.h"

using namespace dlg;

// "Warm up / Cool down"
// clang-format off
const DialogTemplate kDialog215 = {215, 260, 130, "Warm up / Cool down", {
    Label("Calculated heating time", {7, 10, 90, 8}),
    ReadOnlyEdit(318, {7, 19, 34, 12}),
    Label("min", {43, 21, 16, 8}),
    Label("Calculated cooling time", {7, 40, 90, 8}),
    ReadOnlyEdit(319, {7, 49, 34, 12}),
    Label("min", {43, 51, 16, 8}),
    Label("Calculation time", {104, 10, 70, 8}),
    Edit(320, {104, 19, 34, 12}),
    Label("min", {140, 21, 16, 8}),
    Label("Heating deadband", {104, 40, 70, 8}),
    Edit(321, {104, 49, 34, 12}),
    Label("\u00B0C", {140, 51, 10, 8}),
    Label("Warm up/Cool down", {178, 10, 75, 8}),
    Radio(232, "Activated", {178, 21, 70, 10}),
    Radio(233, "Deactivated", {178, 33, 70, 10}),
    PushButton(204, "Write", {203, 92, 50, 14}),
    PushButton(203, "Read", {203, 109, 50, 14}),
}};
// clang-format on
