#pragma once

#include "com/Types.h"

namespace kz3 {

// The Properties verb of the plug-in's control, whose client site is the runner's site.
class PropertiesVerb {
 public:
  virtual ~PropertiesVerb() = default;
  virtual HRESULT Run() = 0;
};

}  // namespace kz3
