#include "host/desktop/FrontEnd.h"

#include "host/desktop/DesktopLibrary.h"

namespace kz3 {

std::unique_ptr<FrontEnd> MakeFrontEnd([[maybe_unused]] int& argc, [[maybe_unused]] char** argv,
                                       std::string& why) {
#if defined(KZ3_HOST_QT)
  return MakeQtFrontEnd(argc, argv, why);
#else
  LoadDesktop(why);  // which says this build has none
  return nullptr;
#endif
}

}  // namespace kz3
