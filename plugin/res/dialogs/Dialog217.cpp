#include "res/Resources.h"

using namespace dlg;
using namespace ControlStyle;

// "Set time / date": the PC's clock above the node's, each field under its label, left to right
// from the year to the seconds; the send button centred under the PC's fields.
// clang-format off
const DialogTemplate kDialog217 = {217, 260, 130, "Set time / date", {
    Group("Current time on PC", {7, 7, 246, 62}),
    Label("Year", {15, 19, 34, 8}, kCenter),
    Label("Month", {54, 19, 34, 8}, kCenter),
    Label("Day", {93, 19, 34, 8}, kCenter),
    Label("Hour", {132, 19, 34, 8}, kCenter),
    Label("Minutes", {171, 19, 34, 8}, kCenter),
    Label("Seconds", {210, 19, 34, 8}, kCenter),
    ReadOnlyEdit(341, {15, 29, 34, 12}),
    ReadOnlyEdit(340, {54, 29, 34, 12}),
    ReadOnlyEdit(339, {93, 29, 34, 12}),
    ReadOnlyEdit(338, {132, 29, 34, 12}),
    ReadOnlyEdit(337, {171, 29, 34, 12}),
    ReadOnlyEdit(336, {210, 29, 34, 12}),
    PushButton(342, "Send current PC time to node", {70, 48, 120, 14}),

    Group("Current time in NODE", {7, 77, 246, 44}),
    Label("Year", {15, 89, 34, 8}, kCenter),
    Label("Month", {54, 89, 34, 8}, kCenter),
    Label("Day", {93, 89, 34, 8}, kCenter),
    Label("Hour", {132, 89, 34, 8}, kCenter),
    Label("Minutes", {171, 89, 34, 8}, kCenter),
    Label("Seconds", {210, 89, 34, 8}, kCenter),
    ReadOnlyEdit(334, {15, 99, 34, 12}),
    ReadOnlyEdit(333, {54, 99, 34, 12}),
    ReadOnlyEdit(332, {93, 99, 34, 12}),
    ReadOnlyEdit(331, {132, 99, 34, 12}),
    ReadOnlyEdit(330, {171, 99, 34, 12}),
    ReadOnlyEdit(329, {210, 99, 34, 12}),
}};
// clang-format on
