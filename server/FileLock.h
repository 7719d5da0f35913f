// An advisory lock on a file or folder, held as long as the object lives. Another process that
// tries the same lock is refused at once instead of waiting.
#pragma once

#include <optional>
#include <string>

namespace kz3 {

class FileLock {
 public:
  // nullopt and a one-line error when PATH cannot be opened or another process holds it.
  static std::optional<FileLock> TryLock(const std::string& path, std::string& error);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace kz3
