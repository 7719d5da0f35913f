// A fleet file that reaches into the desktop wing: the build's include check must refuse it.
#include "host/desktop/FrontEnd.h"
