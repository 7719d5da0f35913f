/*
 * Claims a folder for one server and names each unit's file in it. Open creates the folder first,
 * then locks it, and the object it returns carries the lock for as long as it lives.
 */
#include "server/StateFolder.h"

#include <cstdio>
#include <filesystem>

namespace kz3 {

std::optional<StateFolder> StateFolder::Open(const std::string& path, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec || !std::filesystem::is_directory(path)) {
    error = "state folder " + path + ": " + (ec ? ec.message() : "not a folder");
    return std::nullopt;
  }
  std::optional<FileLock> lock = FileLock::Take(path, FileLock::Wait::kNo, error);
  if (!lock) {
    error = "state folder " + error;
    return std::nullopt;
  }
  return StateFolder(path, std::move(*lock));
}

std::string StateFolder::FileFor(int unit) const {
  char name[32];
  // Padded to three digits: unit 7 gives unit-007.state.
  std::snprintf(name, sizeof name, "unit-%03d.state", unit);
  return (std::filesystem::path(path_) / name).string();
}

}  // namespace kz3
