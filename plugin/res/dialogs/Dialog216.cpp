#include "res/Resources.h"

using namespace dlg;
using namespace ControlStyle;

// "Calender": a grid of times, one row a day and one for holidays, with the holiday state beside
// the holiday period and the buttons in a column at the right.
// clang-format off
const DialogTemplate kDialog216 = {216, 260, 130, "Calender", {
    Label("Start 1", {50, 4, 38, 8}, kCenter),
    Label("Stop 1", {91, 4, 38, 8}, kCenter),
    Label("Start 2", {132, 4, 38, 8}, kCenter),
    Label("Stop 2", {173, 4, 38, 8}, kCenter),

    Label("Monday", {4, 16, 44, 8}),
    Edit(325, {50, 14, 38, 12}), Edit(361, {91, 14, 38, 12}),
    Edit(369, {132, 14, 38, 12}), Edit(377, {173, 14, 38, 12}),
    Label("Tuesday", {4, 30, 44, 8}),
    Edit(354, {50, 28, 38, 12}), Edit(362, {91, 28, 38, 12}),
    Edit(370, {132, 28, 38, 12}), Edit(378, {173, 28, 38, 12}),
    Label("Wednesday", {4, 44, 44, 8}),
    Edit(355, {50, 42, 38, 12}), Edit(363, {91, 42, 38, 12}),
    Edit(371, {132, 42, 38, 12}), Edit(379, {173, 42, 38, 12}),
    Label("Thursday", {4, 58, 44, 8}),
    Edit(356, {50, 56, 38, 12}), Edit(364, {91, 56, 38, 12}),
    Edit(372, {132, 56, 38, 12}), Edit(380, {173, 56, 38, 12}),
    Label("Friday", {4, 72, 44, 8}),
    Edit(357, {50, 70, 38, 12}), Edit(365, {91, 70, 38, 12}),
    Edit(373, {132, 70, 38, 12}), Edit(381, {173, 70, 38, 12}),
    Label("Saturday", {4, 86, 44, 8}),
    Edit(358, {50, 84, 38, 12}), Edit(366, {91, 84, 38, 12}),
    Edit(374, {132, 84, 38, 12}), Edit(382, {173, 84, 38, 12}),
    Label("Sunday", {4, 100, 44, 8}),
    Edit(359, {50, 98, 38, 12}), Edit(367, {91, 98, 38, 12}),
    Edit(375, {132, 98, 38, 12}), Edit(383, {173, 98, 38, 12}),
    Label("Holiday", {4, 114, 44, 8}),
    Edit(360, {50, 112, 38, 12}), Edit(368, {91, 112, 38, 12}),
    ReadOnlyEdit(376, {132, 112, 79, 12}),

    PushButton(324, "Reset", {217, 14, 39, 14}),
    PushButton(323, "Default", {217, 32, 39, 14}),
    PushButton(204, "Write", {217, 92, 39, 14}),
    PushButton(203, "Read", {217, 110, 39, 14}),
}};
// clang-format on
