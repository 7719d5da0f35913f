#include "res/Resources.h"

using namespace dlg;
using namespace ControlStyle;

// "Node information"
const DialogTemplate kDialog218 = {218, 260, 130, "Node information", {
    Group("Nodename", {7, 7, 150, 30}),
    ReadOnlyEdit(343, {14, 19, 136, 12}, kNoBorder),
    Label("Room Controls Ltd.\nKZ3_1E plugin v1.00", {150, 96, 103, 20}),
    Label("Room Controls Ltd.\nIndustrieweg 12\n1234 AB Lichtstad\nThe Netherlands\n"
          "Tel. +31 (0)12 345 67 89\nFax +31 (0)12 345 67 90\nwww.roomcontrols.example",
          {7, 62, 120, 61}),
}};
