#pragma once
// The module's resources: dialog templates, string table, images.
#include "ui/ModuleResources.h"
#include "ui/WinApi.h"

extern const DialogTemplate kDialog1;  // the About box
extern const DialogTemplate kDialog200;
extern const DialogTemplate kDialog201;
extern const DialogTemplate kDialog202;
extern const DialogTemplate kDialog203;
extern const DialogTemplate kDialog204;
extern const DialogTemplate kDialog205;
extern const DialogTemplate kDialog206;
extern const DialogTemplate kDialog207;
extern const DialogTemplate kDialog208;
extern const DialogTemplate kDialog209;
extern const DialogTemplate kDialog210;
extern const DialogTemplate kDialog211;
extern const DialogTemplate kDialog212;
extern const DialogTemplate kDialog213;
extern const DialogTemplate kDialog214;
extern const DialogTemplate kDialog215;
extern const DialogTemplate kDialog216;
extern const DialogTemplate kDialog217;
extern const DialogTemplate kDialog218;

// Everything the module carries, for the platform to find by ID.
const ResourceSet& KZ3Resources();
