#include "res/Resources.h"

using namespace dlg;

// "Curtain / Outlet"
// clang-format off
const DialogTemplate kDialog206 = {206, 260, 130, "Curtain / Outlet", {
    Group("Curtain", {7, 4, 246, 70}),
    Label("Automatic", {14, 23, 45, 8}),
    Radio(347, "Enable", {14, 35, 45, 10}),
    Radio(350, "Disable", {14, 48, 45, 10}),
    Label("When PIR times \nout curtains goes...", {64, 15, 76, 16}),
    Radio(348, "Up", {64, 35, 40, 10}),
    Radio(349, "Down", {64, 48, 40, 10}),
    Label("Debounce time", {144, 17, 57, 8}),
    Edit(256, {203, 15, 27, 12}),
    Label("s", {233, 17, 14, 8}),
    Label("~", {194, 31, 7, 8}),
    ReadOnlyEdit(257, {203, 29, 27, 12}),
    Label("min", {233, 31, 14, 8}),
    Label("Topdown time", {144, 45, 57, 8}),
    Edit(255, {203, 43, 27, 12}),
    Label("s", {233, 45, 14, 8}),
    Label("Level", {144, 59, 57, 8}),
    ReadOnlyEdit(252, {203, 57, 27, 12}),
    Label("%", {233, 59, 14, 8}),

    Group("Outlet", {7, 78, 190, 46}),
    Radio(247, "PIR On / Off", {14, 89, 60, 10}),
    Radio(248, "Manual on", {14, 100, 60, 10}),
    Radio(249, "Manual off", {14, 111, 60, 10}),
    Label("Debounce time", {80, 91, 57, 8}),
    Edit(250, {139, 89, 27, 12}),
    Label("s", {169, 91, 14, 8}),
    Label("~", {130, 105, 7, 8}),
    ReadOnlyEdit(251, {139, 103, 27, 12}),
    Label("min", {169, 105, 14, 8}),

    PushButton(204, "Write", {203, 92, 50, 14}),
    PushButton(203, "Read", {203, 109, 50, 14}),
}};
// clang-format on
