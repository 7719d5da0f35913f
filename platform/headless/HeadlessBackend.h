#pragma once
// The default backend: shows nothing. Message boxes are recorded and answered with their first
// button; a modal run hands control to the installed modal handler (a test or a script), or ends
// at once when there is none.
#include <functional>
#include <vector>

#include "ui/Backend.h"

class HeadlessBackend : public Backend {
 public:
  static HeadlessBackend& Instance();

  using ModalHandler = std::function<void(Window& dialog)>;
  void SetModalHandler(ModalHandler handler) { modalHandler_ = std::move(handler); }

  void RunModal(Window& dialog) override;
  int MessageBox(Window* owner, const ShownMessage& message) override;

  // Message boxes shown since the last call.
  std::vector<ShownMessage> TakeMessages();

 private:
  ModalHandler modalHandler_;
  std::vector<ShownMessage> messages_;
};
