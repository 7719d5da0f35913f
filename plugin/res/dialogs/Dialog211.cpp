#include "res/Resources.h"

using namespace dlg;

// "HVAC actual": display only.
// clang-format off
const DialogTemplate kDialog211 = {211, 260, 130, "HVAC actual", {
    Group("Temperatures", {7, 7, 88, 91}),
    Label("Room temperature", {14, 19, 76, 8}),
    ReadOnlyEdit(296, {14, 28, 34, 12}),
    Label("\u00B0C", {50, 30, 10, 8}),
    Label("Calculated setpoints", {14, 47, 78, 8}),
    Label("Heating", {14, 60, 30, 8}),
    ReadOnlyEdit(293, {46, 58, 34, 12}),
    Label("\u00B0C", {82, 60, 9, 8}),
    Label("Cooling", {14, 78, 30, 8}),
    ReadOnlyEdit(294, {46, 76, 34, 12}),
    Label("\u00B0C", {82, 78, 9, 8}),
    Group("Temperatures", {100, 7, 72, 91}),
    Label("Ventilation level", {107, 19, 62, 8}),
    ReadOnlyEdit(292, {107, 28, 34, 12}),
    Label("%", {143, 30, 8, 8}),
    Label("Heating level", {107, 45, 62, 8}),
    ReadOnlyEdit(290, {107, 54, 34, 12}),
    Label("%", {143, 56, 8, 8}),
    Label("Cooling level", {107, 71, 62, 8}),
    ReadOnlyEdit(291, {107, 80, 34, 12}),
    Label("%", {143, 82, 8, 8}),
    Group("Temp duct. in", {177, 7, 76, 28}),
    ReadOnlyEdit(297, {184, 19, 34, 12}),
    Label("\u00B0C", {220, 21, 10, 8}),
    Group("Windows is", {177, 39, 76, 28}),
    ReadOnlyEdit(298, {184, 51, 40, 12}),
    Group("CO2 level", {177, 71, 76, 28}),
    ReadOnlyEdit(295, {184, 83, 34, 12}),
    Label("ppm", {220, 85, 20, 8}),
}};
// clang-format on
