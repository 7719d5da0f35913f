/*
 * Takes an exclusive flock on a descriptor opened just for it, so the lock lasts until that
 * descriptor is closed. An fd_ of -1 marks an object that holds no lock, and its destructor does
 * nothing.
 */
#include "server/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace kz3 {

std::optional<FileLock> FileLock::TryLock(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd == -1) {
    error = path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) == -1) {
    error = path + (errno == EWOULDBLOCK ? ": in use by another process" : ": cannot be locked");
    ::close(fd);
    return std::nullopt;
  }
  return FileLock(fd);
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  // The swap hands this object's old lock to other, which releases it when destroyed.
  std::swap(fd_, other.fd_);
  return *this;
}

FileLock::~FileLock() {
  if (fd_ != -1) ::close(fd_);  // closing the last descriptor releases the lock
}

}  // namespace kz3
