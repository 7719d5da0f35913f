/*
 * Gives each node URL a lock file in a folder private to the user and tries to take it without
 * waiting. TakeNodeLock has the folder made and checked before it touches a lock file. Two runs
 * exclude each other only when they arrive at the same folder and the same URL text.
 */
#include "host/fleet/NodeLock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kz3 {
namespace {

// A folder of the user's alone: made with mode 0700, or found so (never through a link).
Result<std::string> PrivateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return Error{path + ": cannot make the lock folder (" + std::strerror(errno) + ")"};
  struct stat info {};
  // The mode must give group and others nothing: 0750 & 077 leaves 050 and is refused.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
      (info.st_mode & 077) != 0)
    return Error{path + ": not a folder of this user's alone (mode 0700); no node locked"};
  return path;
}

}  // namespace

Result<std::string> NodeLockFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string base;
  if (runtime != nullptr && runtime[0] == '/') {
    base = std::string(runtime) + "/kz3";
    // mkdir makes one level only, so the parent has to come before locks.
    if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST)
      return Error{base + ": cannot make the lock folder (" + std::strerror(errno) + ")"};
  } else {
    // Any user can create names in /tmp, so here the parent must pass the full check too.
    const Result<std::string> user = PrivateFolder("/tmp/kz3-" + std::to_string(::getuid()));
    if (!user) return user;
    base = *user;
  }
  return PrivateFolder(base + "/locks");
}

std::string NodeLockPath(const std::string& folder, const std::string& url) {
  std::string name = url;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') c = '_';
  return folder + "/" + name;
}

std::optional<FileLock> TakeNodeLock(const std::string& url, bool& busy, std::string& error) {
  // Cleared first, so that a folder failure is not taken for a busy node.
  busy = false;
  const Result<std::string> folder = NodeLockFolder();
  if (!folder) {
    error = folder.Failure().message;
    return std::nullopt;
  }
  std::optional<FileLock> lock =
      FileLock::Take(NodeLockPath(*folder, url), FileLock::Wait::kNo, error);
  // The refused flock's errno is still there: Take only closed its descriptor after it.
  if (!lock) busy = errno == EWOULDBLOCK;
  return lock;
}

}  // namespace kz3
