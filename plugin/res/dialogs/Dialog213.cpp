#include "res/Resources.h"

using namespace dlg;

// "HVAC setpt"
// clang-format off
const DialogTemplate kDialog213 = {213, 260, 130, "HVAC setpt", {
    Group("Temperature setpoints", {7, 7, 246, 58}),
    Label("Unoccupied", {52, 19, 46, 8}),
    Label("Standby", {120, 19, 46, 8}),
    Label("Occupied", {188, 19, 46, 8}),
    Label("Heating", {14, 30, 34, 8}),
    Edit(306, {52, 28, 34, 12}),
    Label("\u00B0C", {88, 30, 10, 8}),
    Edit(307, {120, 28, 34, 12}),
    Label("\u00B0C", {156, 30, 10, 8}),
    Edit(308, {188, 28, 34, 12}),
    Label("\u00B0C", {224, 30, 10, 8}),
    Label("Cooling", {14, 46, 34, 8}),
    Edit(309, {52, 44, 34, 12}),
    Label("\u00B0C", {88, 46, 10, 8}),
    Edit(310, {120, 44, 34, 12}),
    Label("\u00B0C", {156, 46, 10, 8}),
    Edit(311, {188, 44, 34, 12}),
    Label("\u00B0C", {224, 46, 10, 8}),
    Label("Heat loss duct", {7, 76, 56, 8}),
    Edit(313, {64, 74, 34, 12}),
    Label("\u00B0C", {100, 76, 10, 8}),
    Label("CO2 Setpoint", {7, 94, 56, 8}),
    Edit(314, {64, 92, 34, 12}),
    Label("ppm", {100, 94, 20, 8}),
    Label("Heat Min", {128, 76, 36, 8}),
    Edit(315, {165, 74, 34, 12}),
    Label("%", {201, 76, 8, 8}),
    PushButton(204, "Write", {203, 92, 50, 14}),
    PushButton(203, "Read", {203, 109, 50, 14}),
}};
// clang-format on
