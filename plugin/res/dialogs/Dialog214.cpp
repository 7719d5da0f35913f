#include "res/Resources.h"

using namespace dlg;

// "HVAC override"
// clang-format off
const DialogTemplate kDialog214 = {214, 260, 130, "HVAC override", {
    Group("Heat", {7, 7, 76, 72}),
    Radio(315, "Auto", {14, 20, 62, 10}),
    Radio(316, "Manual off", {14, 32, 62, 10}),
    Radio(317, "Manual on", {14, 44, 62, 10}),
    Label("Level", {14, 61, 22, 8}),
    Edit(314, {37, 59, 30, 12}),
    Label("%", {69, 61, 8, 8}),
    Group("Ventilation", {92, 7, 76, 72}),
    Radio(318, "Auto", {99, 20, 62, 10}),
    Radio(319, "Manual off", {99, 32, 62, 10}),
    Radio(320, "Manual on", {99, 44, 62, 10}),
    Label("Level", {99, 61, 22, 8}),
    Edit(321, {122, 59, 30, 12}),
    Label("%", {154, 61, 8, 8}),
    Group("Cool", {177, 7, 76, 72}),
    Radio(322, "Auto", {184, 20, 62, 10}),
    Radio(323, "Manual off", {184, 32, 62, 10}),
    Radio(324, "Manual on", {184, 44, 62, 10}),
    Label("Level", {184, 61, 22, 8}),
    Edit(325, {207, 59, 30, 12}),
    Label("%", {239, 61, 8, 8}),
    PushButton(204, "Write", {203, 92, 50, 14}),
    PushButton(203, "Read", {203, 109, 50, 14}),
}};
// clang-format on
