#include "res/Resources.h"

using namespace dlg;
using namespace ControlStyle;

// "Sensor conf." The light-sensor box and its radios are never shown.
// clang-format off
const DialogTemplate kDialog210 = {210, 260, 130, "Sensor conf.", {
    Group("CO2 sensor range", {7, 7, 80, 29}),
    Label("0 -", {13, 21, 11, 8}),
    Edit(212, {25, 19, 36, 12}),
    Label("ppm", {63, 21, 20, 8}),
    Group("Temperature", {7, 41, 80, 47}),
    Label("Offset", {13, 55, 25, 8}),
    Edit(288, {39, 53, 32, 12}),
    Label("\u00B0C", {73, 55, 10, 8}),
    Label("Actual", {13, 71, 25, 8}),
    ReadOnlyEdit(289, {39, 69, 32, 12}),
    Label("\u00B0C", {73, 71, 10, 8}),
    Group("Humidity sensor", {91, 7, 162, 64}),
    Label("Range", {97, 19, 40, 8}),
    Label("Min", {97, 30, 16, 8}),
    Edit(286, {114, 28, 30, 12}),
    Label("%", {146, 30, 8, 8}),
    Label("Max", {97, 55, 16, 8}),
    Edit(287, {114, 53, 30, 12}),
    Label("%", {146, 55, 8, 8}),
    Label("Humidity", {158, 19, 36, 8}),
    ReadOnlyEdit(290, {158, 28, 28, 12}),
    Label("RH%", {188, 30, 18, 8}),
    Label("Offset", {158, 44, 36, 8}),
    Edit(351, {158, 53, 28, 12}),
    Label("RH%", {188, 55, 18, 8}),
    Label("Dewpoint", {210, 19, 37, 8}),
    ReadOnlyEdit(291, {210, 28, 28, 12}),
    Label("\u00B0C", {240, 30, 9, 8}),
    Group("Light sensor", {91, 76, 104, 40}, kHidden),
    Radio(281, "Vantor Lux/Pir", {98, 88, 70, 10}, kHidden),
    Radio(282, "Tavrin 58-310", {98, 101, 70, 10}, kHidden),
    PushButton(204, "Write", {203, 92, 50, 14}),
    PushButton(203, "Read", {203, 109, 50, 14}),
}};
// clang-format on
