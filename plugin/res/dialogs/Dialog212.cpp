#include "res/Resources.h"

using namespace dlg;

// "HVAC conf."
// clang-format off
const DialogTemplate kDialog212 = {212, 260, 130, "HVAC conf.", {
    Group("Ventilation type", {7, 7, 121, 64}),
    Radio(235, "Cooling and heating on VAV", {13, 20, 112, 10}),
    Radio(234, "Cooling on VAV", {13, 32, 112, 10}),
    Radio(233, "Heating on VAV", {13, 44, 112, 10}),
    Radio(232, "Seperate", {13, 56, 112, 10}),
    Group("Primary heat", {7, 76, 121, 40}),
    Radio(300, "Radiator", {13, 89, 60, 10}),
    Radio(301, "VAV", {13, 101, 60, 10}),
    Group("Valve motion", {131, 7, 122, 29}),
    Label("Time", {139, 21, 19, 8}),
    Edit(302, {159, 19, 28, 12}),
    Label("s", {189, 21, 6, 8}),
    Label("Times", {199, 21, 23, 8}),
    Edit(303, {223, 19, 24, 12}),
    Group("Minimum open", {131, 40, 122, 45}),
    Label("Occupied", {139, 54, 67, 8}),
    Edit(304, {207, 52, 30, 12}),
    Label("%", {239, 54, 8, 8}),
    Label("Standby/unoccup.", {139, 69, 67, 8}),
    Edit(305, {207, 67, 30, 12}),
    Label("%", {239, 69, 8, 8}),
    Group("Unocc. -> occup.", {131, 88, 70, 28}),
    Edit(345, {138, 100, 34, 12}),
    Label("s", {174, 102, 6, 8}),
    PushButton(204, "Write", {203, 92, 50, 14}),
    PushButton(203, "Read", {203, 109, 50, 14}),
}};
// clang-format on
