// The Qt desktop (qt/, library kz3qt) as this host's front end: its window backend shows the
// sheet as a real window. Only builds that have the front end define it.
#if defined(KZ3_HOST_QT)
#include "qt/QtFrontEnd.h"

#include <memory>
#include <string>

#include "host/FrontEnd.h"

namespace kz3 {

namespace {

class QtFrontEnd : public FrontEnd {
 public:
  explicit QtFrontEnd(std::unique_ptr<kz3qt::Desktop> desktop) : desktop_(std::move(desktop)) {}
  Backend& WindowBackend() override { return desktop_->WindowBackend(); }

 private:
  std::unique_ptr<kz3qt::Desktop> desktop_;
};

}  // namespace

std::unique_ptr<FrontEnd> MakeQtFrontEnd(int& argc, char** argv, std::string& why) {
  std::unique_ptr<kz3qt::Desktop> desktop = kz3qt::Desktop::Start(argc, argv, why);
  if (!desktop) return nullptr;
  return std::make_unique<QtFrontEnd>(std::move(desktop));
}

}  // namespace kz3
#endif
