// The folder that keeps the served nodes' settings, one state file a unit. It is locked while
// the server runs, so that two servers never write the same files.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "common/SafeFile.h"

namespace kz3 {

class StateFolder {
 public:
  // Creates the folder when missing and locks it; nullopt and a one-line error otherwise.
  static std::optional<StateFolder> Open(const std::string& path, std::string& error);

  std::string FileFor(int unit) const;  // PATH/unit-NNN.state

 private:
  StateFolder(std::string path, FileLock lock) : path_(std::move(path)), lock_(std::move(lock)) {}
  std::string path_;
  FileLock lock_;
};

}  // namespace kz3
