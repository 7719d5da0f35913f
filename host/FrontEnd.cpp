/*
 * Picks the Qt front end when built with KZ3_HOST_QT; otherwise returns null and explains that in
 * why.
 */
#include "host/FrontEnd.h"

namespace kz3 {

std::unique_ptr<FrontEnd> MakeFrontEnd([[maybe_unused]] int& argc, [[maybe_unused]] char** argv,
                                       std::string& why) {
#if defined(KZ3_HOST_QT)
  return MakeQtFrontEnd(argc, argv, why);
#else
  why = "this kz3-host was built without the desktop front end (Qt 6)";
  return nullptr;
#endif
}

}  // namespace kz3
